// The page's own side of the desktop shell's call channel. The shell injects
// nothing: it registers the script message handler "tarnelo" (with reply) and
// answers every message with {ok: ANSWER} or {err: REJECTION}. This module is
// the only code that talks to that handler.

/** The handler the shell registers; its postMessage answers a promise. */
export interface ShellMessageHandler {
  postMessage(message: unknown): Promise<unknown>
}

/** Receives the events the shell sends on one channel. */
export type ChannelListener = (event: unknown) => void

/** A channel opened by the page; the shell sends events to it by id. */
export interface ShellChannel {
  readonly id: number
  /** Stops delivery; later events for this id are dropped. */
  close(): void
}

declare global {
  interface Window {
    webkit?: {
      messageHandlers?: {
        tarnelo?: ShellMessageHandler
      }
    }
    __tarneloChannel?: (id: number, event: unknown) => void
  }
}

/** The shell's handler, or undefined outside the desktop shell. */
export function shellHandler(): ShellMessageHandler | undefined {
  if (typeof window === 'undefined') return undefined
  return window.webkit?.messageHandlers?.tarnelo
}

const listeners = new Map<number, ChannelListener>()
let lastChannelId = 0

function deliverChannelEvent(id: number, event: unknown): void {
  listeners.get(id)?.(event)
}

/**
 * Opens a channel for events that the shell sends back while a call runs.
 * Installs the page's receiver `window.__tarneloChannel` on first use; the
 * shell calls it as `__tarneloChannel(id, event)`.
 */
export function openChannel(listener: ChannelListener): ShellChannel {
  if (window.__tarneloChannel !== deliverChannelEvent) {
    window.__tarneloChannel = deliverChannelEvent
  }
  lastChannelId += 1
  const id = lastChannelId
  listeners.set(id, listener)
  return {
    id,
    close: () => {
      listeners.delete(id)
    },
  }
}

/** Text of a rejection raised by the transport itself rather than the shell. */
function transportFailureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message
  return typeof reason === 'string' ? reason : String(reason)
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null
}

/**
 * Sends one call to the shell: `cmd` with `args` as a JSON object (members
 * whose value is undefined are left out, as JSON leaves them). Resolves with
 * the answer; rejects with the shell's rejection value unchanged (a plain
 * string for everything the program rejects). Rejects with an Error, sending
 * nothing, when the shell's handler is absent or the arguments are not JSON.
 */
export function callShell<T = unknown>(
  cmd: string,
  args: object = {},
  channel?: ShellChannel,
): Promise<T> {
  const handler = shellHandler()
  if (!handler) {
    return Promise.reject(new Error('桌面外壳的调用接口不可用'))
  }
  let wireArgs: unknown
  try {
    wireArgs = JSON.parse(JSON.stringify(args))
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)))
  }
  const message: Record<string, unknown> = { cmd, args: wireArgs }
  if (channel) message.channel = channel.id
  return new Promise<unknown>((resolve) => resolve(handler.postMessage(message))).then(
    (reply) => {
      if (isRecord(reply) && 'err' in reply) throw reply.err
      if (isRecord(reply) && 'ok' in reply) return reply.ok as T
      throw `桌面外壳对 ${cmd} 的应答无法识别`
    },
    (reason: unknown) => {
      throw transportFailureText(reason)
    },
  )
}
