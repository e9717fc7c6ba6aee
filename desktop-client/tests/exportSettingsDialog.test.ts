import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import { reactive } from 'vue'
import ExportSettingsDialog from '@/components/ExportSettingsDialog.vue'
import { kitPlugin } from '@/kit'
import { initialExportSettings } from '@/lib/exportSettings'
import { cleanUpPage, settle } from './kitSupport'

afterEach(cleanUpPage)

async function openDialog() {
  const settings = reactive(initialExportSettings('question'))
  const wrapper = mount(ExportSettingsDialog, {
    props: { open: true, settings, pageBreakNote: '答案内容可以跨页显示，避免大片空白', exporting: false },
    global: { plugins: [kitPlugin] },
    attachTo: document.body,
  })
  await settle()
  const enabled = () =>
    Object.fromEntries(
      [...document.querySelectorAll<HTMLInputElement>('.export-settings input:not([role="switch"])')].map(
        (input) => [input.placeholder || input.closest('label')?.textContent?.trim(), !input.disabled],
      ),
    )
  return { wrapper, settings, enabled }
}

describe('the 导出配置 dialog', () => {
  it('lets a header be typed only while it is on, the watermark texts always', async () => {
    const { wrapper, settings, enabled } = await openDialog()
    expect(enabled()).toEqual({
      请输入左侧页眉内容: true,
      请输入中间页眉内容: false,
      请输入右侧页眉内容: false,
      请输入水印文本: true,
      '请输入图片链接或 dataURL': true,
      '图片宽度 (%)': false,
      旋转: true,
      透明: true,
    })
    settings.headerLeftEnabled = false
    settings.headerRightEnabled = true
    settings.watermarkImageEnabled = true
    await settle()
    expect(enabled()).toMatchObject({
      请输入左侧页眉内容: false,
      请输入右侧页眉内容: true,
      '图片宽度 (%)': true,
    })
    wrapper.unmount()
  })
})
