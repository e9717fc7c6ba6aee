/** The failure of a copy when neither clipboard way works. */
export const NO_CLIPBOARD_TEXT = '当前环境不支持剪贴板'

/**
 * Puts `text` on the clipboard: the asynchronous clipboard when the browser
 * has it, else the copy command on an off-screen text area. Rejects with the
 * clipboard's error, or NO_CLIPBOARD_TEXT when the copy command fails.
 */
export async function copyText(text: string, doc: Document = document): Promise<void> {
  const clipboard = doc.defaultView?.navigator.clipboard
  if (typeof clipboard?.writeText === 'function') {
    await clipboard.writeText(text)
    return
  }
  const area = doc.createElement('textarea')
  area.value = text
  area.readOnly = true
  area.style.position = 'fixed'
  area.style.left = '-9999px'
  area.style.top = '0'
  doc.body.appendChild(area)
  let copied = false
  try {
    area.select()
    copied = doc.execCommand('copy')
  } finally {
    area.remove()
  }
  if (!copied) throw new Error(NO_CLIPBOARD_TEXT)
}
