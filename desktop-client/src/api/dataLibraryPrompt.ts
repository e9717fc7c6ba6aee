// First use: the question pages ask for the data library's folder when none
// is chosen yet.

import { message } from 'ant-design-vue'
import { getAppSettings, initDataLibraryDir, openFileDialog } from '@/api/commandClient'

export const NO_LIBRARY_WARNING = '需要先选择基础数据仓库目录'

/**
 * When no data library is set, asks for its folder and creates the library
 * there. A cancelled picker warns and leaves everything as it was; failed
 * calls reject with the backend's text.
 */
export async function promptForDataLibrary(): Promise<void> {
  const settings = await getAppSettings()
  if (settings.dataLibraryPath) return
  const answer: string | string[] | null = await openFileDialog({
    directory: true,
    multiple: false,
    title: '选择澜卷阁基础数据仓库目录',
  })
  const path = Array.isArray(answer) ? answer[0] : answer
  if (!path) {
    void message.warning(NO_LIBRARY_WARNING)
    return
  }
  await initDataLibraryDir(path)
}
