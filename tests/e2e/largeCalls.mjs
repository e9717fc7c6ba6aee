// Calls far larger than the page ever makes, sent from the page itself, and
// the peak memory of the process that takes them: for the channel's tests and
// its bench.
import { readFileSync } from 'node:fs';

/** The most memory the process `pid` has held so far, in MB. */
export function peakMegabytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/VmHWM:\s+(\d+) kB/)[1]) / 1024;
}

/**
 * Sends, from the page, a call of `kind` whose JSON text is about `megabytes`
 * MB (made in the page, so that WebDriver carries none of it); answers the
 * envelope.
 */
export function sendLarge(browser, kind, megabytes, folder) {
  return browser.executeAsync((kind, megabytes, folder, done) => {
    const bytes = megabytes * 1e6;
    const document = (body) => `<!DOCTYPE html><html><head></head><body><div data-sheet-picture>${body}</div></body></html>`;
    const picture = {
      sheet: { width: 100, height: 100 }, scale: 2, pictureWidth: 200, bands: [{ top: 0, rows: 200 }], quality: 0.9,
    };
    const messages = {
      // A long document: five characters in 13 bytes.
      document: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('试卷内容 '.repeat(bytes / 13)), ...picture } }),
      // A document of control characters, six bytes each in JSON.
      controls: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('\u0001'.repeat(bytes / 6)), ...picture } }),
      // A small request with a member that nothing reads.
      unused: () => ({ cmd: 'plugin:export|sheet_pictures', args: { html: document('题'), ...picture, unused: 'x'.repeat(bytes) } }),
      // A PDF as a data URL.
      dataUrl: () => ({
        cmd: 'save_export_file',
        args: { targetPath: `${folder}/export.pdf`, dataUrl: `data:application/pdf;base64,${'JVBE'.repeat(bytes / 4)}` },
      }),
    };
    window.webkit.messageHandlers.tarnelo.postMessage(messages[kind]()).then(
      (envelope) => done(JSON.stringify(envelope).slice(0, 300)),
      (error) => done(`thrown: ${error}`),
    );
  }, kind, megabytes, folder);
}
