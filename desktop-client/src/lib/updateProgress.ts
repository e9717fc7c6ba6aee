// How an update's download shows its progress: the percent never reads 100
// before the updater says it has finished, and a download of unknown size
// shows 1 once its first bytes arrive.

/** One event of an update's download, as the updater sends it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown }

export interface InstallProgress {
  /** Bytes received so far. */
  received: number
  /** Bytes announced by "Started"; 0 when the server did not say. */
  total: number
  percent: number
  finished: boolean
}

export const INSTALL_STARTED_TEXT = '正在下载更新'
export const INSTALL_FINISHED_TEXT = '更新安装完成，正在重启'

export function startProgress(): InstallProgress {
  return { received: 0, total: 0, percent: 0, finished: false }
}

/** The progress after `event`. */
export function applyDownloadEvent(progress: InstallProgress, event: DownloadEvent): InstallProgress {
  switch (event.event) {
    case 'Started':
      return { received: 0, total: event.data.contentLength ?? 0, percent: 0, finished: false }
    case 'Progress': {
      const received = progress.received + event.data.chunkLength
      const percent =
        progress.total !== 0
          ? Math.min(Math.round((received / progress.total) * 100), 99)
          : Math.max(progress.percent, 1)
      return { ...progress, received, percent }
    }
    case 'Finished':
      return { ...progress, percent: 100, finished: true }
  }
}

/** The status after a failed install: whether any bytes had arrived. */
export function installFailureText(progress: InstallProgress): string {
  return progress.received > 0 ? '更新安装失败' : '更新下载失败'
}
