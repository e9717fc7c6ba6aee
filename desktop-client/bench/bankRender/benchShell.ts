// Stands in for the shell's call channel in the render bench: answers the
// commands of the question bank from a generated list and notes when the
// list is answered.

import { benchQuestions, benchState } from './fixture'

export function shellHandler() {
  return { postMessage: () => Promise.resolve(null) }
}

/** No events come in the bench. */
export function openChannel(_listener: (event: unknown) => void) {
  return { id: 1, close: () => undefined }
}

export function callShell<T>(cmd: string, _args: object = {}): Promise<T> {
  switch (cmd) {
    case 'get_app_settings':
      return Promise.resolve({ dataLibraryPath: '/bench/TarneloData', currentTeacherAccount: 'mosuli' } as T)
    case 'question_list':
      // In the program the list comes after the login, by when the page's
      // fonts have loaded.
      return document.fonts.ready.then(() => {
        const list = benchQuestions()
        benchState.answeredAt = performance.now()
        return list as T
      })
    default:
      return Promise.resolve([] as T)
  }
}
