import { vi } from 'vitest'

export interface SentMessage {
  cmd: string
  args: Record<string, unknown>
  channel?: number
}

/**
 * Installs a stand-in for the shell's "tarnelo" handler that answers every
 * message through `reply`, and records what was sent (as the shell receives
 * it: a JSON round trip of the message).
 */
export function installShell(reply: (message: SentMessage) => unknown = () => ({ ok: null })) {
  const sent: SentMessage[] = []
  const postMessage = vi.fn((message: unknown) => {
    const received = JSON.parse(JSON.stringify(message)) as SentMessage
    sent.push(received)
    return Promise.resolve(reply(received))
  })
  window.webkit = { messageHandlers: { tarnelo: { postMessage } } }
  return { sent, postMessage }
}

export function removeShell(): void {
  delete window.webkit
}
