// One install of an update as both update dialogs run it: the progress rule,
// the status texts, and the failure shown as a toast.

import { message } from 'ant-design-vue'
import { describeUpdateError, installUpdateAndRestart, type AppUpdate } from '@/api/updateClient'
import {
  applyDownloadEvent,
  INSTALL_FINISHED_TEXT,
  INSTALL_STARTED_TEXT,
  installFailureText,
  startProgress,
} from '@/lib/updateProgress'

/** What an install shows while it runs and after it ends. */
export interface InstallView {
  installing: boolean
  percent: number
  status: string
  finished: boolean
}

/**
 * Installs the update that `findUpdate` answers, handing every change of
 * what it shows to `show`. A failure (of `findUpdate` too) ends installing
 * with the failure status and shows `describeUpdateError` of it; the
 * returned promise never rejects.
 */
export async function installWithProgress(
  findUpdate: () => Promise<AppUpdate>,
  show: (view: InstallView) => void,
): Promise<void> {
  let progress = startProgress()
  let status = INSTALL_STARTED_TEXT
  const view = (installing: boolean): InstallView => ({
    installing,
    percent: progress.percent,
    status,
    finished: progress.finished,
  })
  show(view(true))
  try {
    const update = await findUpdate()
    await installUpdateAndRestart(update, (event) => {
      progress = applyDownloadEvent(progress, event)
      if (progress.finished) status = INSTALL_FINISHED_TEXT
      show(view(true))
    })
  } catch (error) {
    status = installFailureText(progress)
    show(view(false))
    void message.error(describeUpdateError(error))
  }
}
