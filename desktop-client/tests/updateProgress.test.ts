import { describe, expect, it } from 'vitest'
import {
  applyDownloadEvent,
  installFailureText,
  startProgress,
  type DownloadEvent,
} from '@/lib/updateProgress'

function percents(events: DownloadEvent[]): number[] {
  let progress = startProgress()
  return events.map((event) => (progress = applyDownloadEvent(progress, event)).percent)
}

const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } })

describe('the progress of an update download', () => {
  it('never shows 100 before the download has finished', () => {
    expect(
      percents([{ event: 'Started', data: { contentLength: 1000 } }, chunk(500), chunk(499), { event: 'Finished' }]),
    ).toEqual([0, 50, 99, 100])
    expect(percents([{ event: 'Started', data: { contentLength: 10 } }, chunk(10), chunk(5)])).toEqual([0, 99, 99])
  })

  it('shows 1 from the first chunk when the size is unknown', () => {
    for (const data of [{ contentLength: 0 }, {}, { contentLength: null }]) {
      expect(percents([{ event: 'Started', data }, chunk(10), chunk(4000), { event: 'Finished' }])).toEqual([
        0, 1, 1, 100,
      ])
    }
  })

  it('says whether the download or the install failed by the bytes received', () => {
    let progress = applyDownloadEvent(startProgress(), { event: 'Started', data: { contentLength: 100 } })
    expect(installFailureText(progress)).toBe('更新下载失败')
    progress = applyDownloadEvent(progress, chunk(10))
    expect(installFailureText(progress)).toBe('更新安装失败')
    expect(installFailureText(startProgress())).toBe('更新下载失败')
  })
})
