import { message } from 'ant-design-vue'

/**
 * A failed call's rejection as the text shown to the teacher: backend and
 * shell texts unchanged, an Error object as "Error: " and its message.
 */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return `Error: ${reason.message}`
  if (typeof reason === 'string') return reason
  return String(reason)
}

/** Shows a failed call with the kit's error toast, after an optional prefix. */
export function showError(reason: unknown, prefix = ''): void {
  void message.error(prefix + errorText(reason))
}
