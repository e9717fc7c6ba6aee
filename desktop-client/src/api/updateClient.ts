// The page's way to the application's version, the updater and the restart.
// These calls go to the shell directly; callers that may run outside the
// desktop shell test `isDesktopShell` first.

import { errorText } from '@/feedback/errorText'
import type { DownloadEvent } from '@/lib/updateProgress'
import { callShell, openChannel } from './shellBridge'

export type { DownloadEvent } from '@/lib/updateProgress'

export const UPDATE_CHECK_TIMEOUT_MS = 15000
export const UPDATE_INSTALL_TIMEOUT_MS = 120000

export const UPDATE_NETWORK_FAILURE_TEXT = '连接更新服务失败，请稍后重试或检查当前网络。'

/** An update offered by the updater; `rid` is the shell's handle of it. */
export interface AppUpdate {
  rid: number
  currentVersion: string
  version: string
  date?: string | null
  body?: string | null
  rawJson: unknown
}

export interface UpdateCheck {
  /** The running version. */
  currentVersion: string
  /** The offered update; absent when there is none. */
  update?: AppUpdate
}

/** The running version ("0.2.3"). */
export const getAppVersion = () => callShell<string>('plugin:app|version')

/** Asks the update endpoint whether a newer release is out. */
export async function checkForAppUpdate(): Promise<UpdateCheck> {
  const update = await callShell<AppUpdate | null>('plugin:updater|check', {
    timeout: UPDATE_CHECK_TIMEOUT_MS,
  })
  if (update) return { currentVersion: update.currentVersion, update }
  return { currentVersion: await getAppVersion() }
}

/**
 * Downloads, verifies and installs `update`, handing each download event to
 * `onEvent` in order, then restarts the program. The updater may end the
 * program itself once the new one is in place, so this may never resolve.
 */
export async function installUpdateAndRestart(
  update: AppUpdate,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = openChannel((event) => onEvent(event as DownloadEvent))
  try {
    await callShell(
      'plugin:updater|download_and_install',
      { rid: update.rid, timeout: UPDATE_INSTALL_TIMEOUT_MS },
      channel,
    )
  } finally {
    channel.close()
  }
  await callShell('plugin:process|restart')
}

/** The text shown for a failed check or install. */
export function describeUpdateError(error: unknown): string {
  const text = errorText(error)
  if (text.includes('error sending request') || text.includes('timed out') || text.includes('timeout')) {
    return UPDATE_NETWORK_FAILURE_TEXT
  }
  return text
}
