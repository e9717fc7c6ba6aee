import { afterEach, describe, expect, it } from 'vitest'
import * as client from '@/api/commandClient'
import { openChannel } from '@/api/shellBridge'
import { installShell, removeShell } from './shellStub'

afterEach(removeShell)

describe('command functions', () => {
  it.each([
    ['question_list without a category', () => client.listQuestions(undefined, 'k'), { keyword: 'k' }],
    ['question_list without either', () => client.listQuestions(), {}],
    ['import_asset without a question', () => client.importAsset('/p.png'), { sourcePath: '/p.png' }],
    ['save_board without a question', () => client.saveBoard(undefined, '{}', 'd'), { boardJson: '{}', previewDataUrl: 'd' }],
    ['a record member left undefined', () => client.queryQuestions({ categoryId: undefined, title: 'x' }),
      { filters: { title: 'x' } }],
  ])('%s sends no key for what is undefined', async (_case, call, args) => {
    const shell = installShell()
    await call()
    expect(shell.sent[0].args).toStrictEqual(args)
  })

  it('sends null as null, so the backend reads it as none', async () => {
    const shell = installShell()
    await client.listQuestions(null, null)
    expect(shell.sent[0].args).toStrictEqual({ categoryId: null, keyword: null })
  })
})

describe('invokeCommand', () => {
  it('rejects with the backend text itself, not an Error', async () => {
    installShell(() => ({ err: '账号或密码错误' }))
    const outcome = await client.loginTeacher('a', 'b').catch((reason: unknown) => reason)
    expect(outcome).toBe('账号或密码错误')
  })

  it('resolves with falsy answers unchanged', async () => {
    installShell(() => ({ ok: false }))
    await expect(client.invokeCommand('x')).resolves.toBe(false)
  })

  it('rejects a transport failure with its text', async () => {
    installShell(() => Promise.reject(new Error('handler gone')))
    await expect(client.getAppSettings()).rejects.toBe('handler gone')
  })

  it('rejects a reply that is neither an answer nor a rejection', async () => {
    installShell(() => 'garbage')
    await expect(client.getAppSettings()).rejects.toMatch(/get_app_settings/)
  })

  it('outside the shell refuses with an Error and sends nothing', async () => {
    const shell = installShell()
    removeShell()
    expect(client.isDesktopShell()).toBe(false)
    const outcome = await client.getAppSettings().catch((reason: unknown) => reason)
    expect(outcome).toBeInstanceOf(Error)
    expect((outcome as Error).message).toContain('澜卷阁桌面客户端')
    expect(shell.postMessage).not.toHaveBeenCalled()
  })

  it('isDesktopShell follows the presence of the handler', () => {
    expect(client.isDesktopShell()).toBe(false)
    window.webkit = { messageHandlers: {} }
    expect(client.isDesktopShell()).toBe(false)
    installShell()
    expect(client.isDesktopShell()).toBe(true)
  })
})

describe('file pickers', () => {
  it.each([
    ['a cancel', null],
    ['one path', '/home/t/a.png'],
    ['several paths', ['/a.png', '/b.png']],
  ])('open answers %s unchanged', async (_case, answer) => {
    const shell = installShell(() => ({ ok: answer }))
    const options = { multiple: true, title: '选择图片', filters: [{ name: '图片', extensions: ['png'] }] }
    await expect(client.openFileDialog(options)).resolves.toEqual(answer)
    expect(shell.sent).toEqual([{ cmd: 'plugin:dialog|open', args: { options } }])
  })

  it('save sends its options and answers the chosen path', async () => {
    const shell = installShell(() => ({ ok: '/out.pdf' }))
    const options = { title: '导出', defaultPath: 'paper.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }
    await expect(client.saveFileDialog(options)).resolves.toBe('/out.pdf')
    expect(shell.sent).toEqual([{ cmd: 'plugin:dialog|save', args: { options } }])
  })

  it('passes the shell\'s refusal through unchanged', async () => {
    installShell(() => ({ err: 'plugin:dialog|open not allowed' }))
    await expect(client.openFileDialog({})).rejects.toBe('plugin:dialog|open not allowed')
  })
})

describe('event channels', () => {
  it('delivers the shell\'s events to the channel named by id until it closes', async () => {
    const first: unknown[] = []
    const second: unknown[] = []
    const a = openChannel((event) => first.push(event))
    const b = openChannel((event) => second.push(event))
    expect(a.id).not.toBe(b.id)
    window.__tarneloChannel?.(a.id, { event: 'Progress', chunkLength: 10 })
    window.__tarneloChannel?.(b.id, 'done')
    window.__tarneloChannel?.(9999, 'nobody')
    a.close()
    window.__tarneloChannel?.(a.id, 'late')
    expect(first).toEqual([{ event: 'Progress', chunkLength: 10 }])
    expect(second).toEqual(['done'])
    b.close()
  })
})
