import { afterEach, describe, expect, it } from 'vitest'
import {
  checkForAppUpdate,
  describeUpdateError,
  getAppVersion,
  installUpdateAndRestart,
  type DownloadEvent,
} from '@/api/commandClient'
import { installShell, removeShell } from './shellStub'

afterEach(removeShell)

const update = { rid: 7, currentVersion: '0.2.3', version: '0.2.4', body: 'notes', rawJson: {} }

describe('the update calls', () => {
  it('reads the version and checks with the page timeout', async () => {
    const shell = installShell((m) => ({ ok: m.cmd === 'plugin:app|version' ? '0.2.3' : update }))
    await expect(getAppVersion()).resolves.toBe('0.2.3')
    await expect(checkForAppUpdate()).resolves.toEqual({ currentVersion: '0.2.3', update })
    expect(shell.sent).toEqual([
      { cmd: 'plugin:app|version', args: {} },
      { cmd: 'plugin:updater|check', args: { timeout: 15000 } },
    ])
  })

  it('answers the running version when there is no update', async () => {
    const shell = installShell((m) => ({ ok: m.cmd === 'plugin:app|version' ? '0.2.3' : null }))
    await expect(checkForAppUpdate()).resolves.toEqual({ currentVersion: '0.2.3' })
    expect(shell.sent.map((m) => m.cmd)).toEqual(['plugin:updater|check', 'plugin:app|version'])
  })

  it('installs with a channel for the download events, then restarts', async () => {
    const shell = installShell((m) => {
      if (m.cmd === 'plugin:updater|download_and_install') {
        window.__tarneloChannel?.(m.channel!, { event: 'Started', data: { contentLength: 4 } })
        window.__tarneloChannel?.(m.channel!, { event: 'Progress', data: { chunkLength: 4 } })
        window.__tarneloChannel?.(m.channel!, { event: 'Finished' })
      }
      return { ok: null }
    })
    const events: DownloadEvent[] = []
    await installUpdateAndRestart(update, (e) => events.push(e))
    expect(events.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished'])
    expect(shell.sent).toEqual([
      {
        cmd: 'plugin:updater|download_and_install',
        args: { rid: 7, timeout: 120000 },
        channel: expect.any(Number),
      },
      { cmd: 'plugin:process|restart', args: {} },
    ])
  })

  it('does not restart when the install fails', async () => {
    const shell = installShell(() => ({ err: 'the update signature does not match the update key' }))
    await expect(installUpdateAndRestart(update, () => {})).rejects.toBe(
      'the update signature does not match the update key',
    )
    expect(shell.sent.map((m) => m.cmd)).toEqual(['plugin:updater|download_and_install'])
  })
})

describe('describeUpdateError', () => {
  const network = '连接更新服务失败，请稍后重试或检查当前网络。'
  it.each([
    ['error sending request for url (https://u/tarnelo/latest.json): Connection refused', network],
    ['error sending request for url (https://u/x.zip): operation timed out', network],
    ['request timeout', network],
    ['Could not fetch a valid release JSON from the remote', 'Could not fetch a valid release JSON from the remote'],
    ['the platform `linux-x86_64` was not found in the release JSON `platforms` object',
      'the platform `linux-x86_64` was not found in the release JSON `platforms` object'],
    [new Error('当前更新信息已失效，请稍后重新检查。'), 'Error: 当前更新信息已失效，请稍后重新检查。'],
    [new Error('timed out'), network],
    [42, '42'],
  ])('describes %s', (error, text) => {
    expect(describeUpdateError(error)).toBe(text)
  })
})
