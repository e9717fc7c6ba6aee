import { afterEach, describe, expect, it } from 'vitest'
import * as client from '@/api/commandClient'
import { openChannel } from '@/api/shellBridge'
import { installShell, removeShell } from './shellStub'

afterEach(removeShell)

const question = {
  title: 't', stem: 's', imageText: '', year: '2024', questionNo: '1', answer: 'A',
  analysis: '', createdBy: 'mosuli', options: [], tags: [], knowledgePoints: [],
}
const paper = { title: 'p', remark: '', createdBy: 'mosuli', questions: [{ questionId: 1, sortOrder: 0 }] }
const node = { id: 0, parentId: null, name: 'n' }

// Every command function with the command name and argument object it must send.
const calls: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ['getAppSettings', () => client.getAppSettings(), 'get_app_settings', {}],
  ['initDataLibraryDir', () => client.initDataLibraryDir('/lib'), 'init_data_library_dir', { path: '/lib' }],
  ['loginTeacher', () => client.loginTeacher('mosuli', 'pw'), 'login', { account: 'mosuli', password: 'pw' }],
  ['listTeachers', () => client.listTeachers(), 'teacher_list', {}],
  ['saveTeacher', () => client.saveTeacher({ account: 'a' }), 'teacher_save', { teacher: { account: 'a' } }],
  ['deleteTeacher', () => client.deleteTeacher(3), 'teacher_delete', { id: 3 }],
  ['listStudents', () => client.listStudents(), 'student_list', {}],
  ['saveStudent', () => client.saveStudent({ name: 's' }), 'student_save', { student: { name: 's' } }],
  ['deleteStudent', () => client.deleteStudent(4), 'student_delete', { id: 4 }],
  ['listCategories', () => client.listCategories(), 'category_list', {}],
  ['saveCategory', () => client.saveCategory(node), 'category_save', { category: node }],
  ['deleteCategory', () => client.deleteCategory(5), 'category_delete', { id: 5 }],
  ['listKnowledgePoints', () => client.listKnowledgePoints(), 'knowledge_point_list', {}],
  ['saveKnowledgePoint', () => client.saveKnowledgePoint(node), 'knowledge_point_save', { knowledgePoint: node }],
  ['deleteKnowledgePoint', () => client.deleteKnowledgePoint(6), 'knowledge_point_delete', { id: 6 }],
  ['reorderKnowledgePoints', () => client.reorderKnowledgePoints([{ id: 1, parentId: null, sortOrder: 2 }]),
    'knowledge_point_reorder', { updates: [{ id: 1, parentId: null, sortOrder: 2 }] }],
  ['listQuestions', () => client.listQuestions(7, 'key'), 'question_list', { categoryId: 7, keyword: 'key' }],
  ['queryQuestions', () => client.queryQuestions({ tag: 'x' }), 'question_query', { filters: { tag: 'x' } }],
  ['getQuestion', () => client.getQuestion(8), 'question_get', { id: 8 }],
  ['batchGetQuestions', () => client.batchGetQuestions([3, 1, 2]), 'question_batch_get', { ids: [3, 1, 2] }],
  ['saveQuestion', () => client.saveQuestion(question), 'question_save', { question }],
  ['deleteQuestion', () => client.deleteQuestion(9), 'question_delete', { id: 9 }],
  ['importAsset', () => client.importAsset('/p.png', 10), 'import_asset', { sourcePath: '/p.png', questionId: 10 }],
  ['saveBoard', () => client.saveBoard(11, '{}', 'data:image/png;base64,AA'), 'save_board',
    { questionId: 11, boardJson: '{}', previewDataUrl: 'data:image/png;base64,AA' }],
  ['exportDataBackup', () => client.exportDataBackup(), 'export_data_backup', {}],
  ['restoreDataBackup', () => client.restoreDataBackup('/b.zip'), 'restore_data_backup', { sourcePath: '/b.zip' }],
  ['saveExportFile', () => client.saveExportFile('/o.pdf', 'data:application/pdf;base64,AA'), 'save_export_file',
    { targetPath: '/o.pdf', dataUrl: 'data:application/pdf;base64,AA' }],
  ['readAssetDataUrl', () => client.readAssetDataUrl('assets/images/a.png'), 'read_asset_data_url',
    { relativePath: 'assets/images/a.png' }],
  ['listPapers', () => client.listPapers(), 'paper_list', {}],
  ['getPaper', () => client.getPaper(12), 'paper_get', { id: 12 }],
  ['savePaper', () => client.savePaper(paper), 'paper_save', { paper }],
  ['deletePaper', () => client.deletePaper(13), 'paper_delete', { id: 13 }],
]

describe('command functions', () => {
  it.each(calls)('%s sends %s with exactly its argument keys', async (_name, call, cmd, args) => {
    const shell = installShell(() => ({ ok: 'answer' }))
    await expect(call()).resolves.toBe('answer')
    expect(shell.sent).toEqual([{ cmd, args }])
  })

  it('covers every backend command the page calls, and no other', () => {
    const sentNames = new Set(calls.map(([, , cmd]) => cmd))
    expect(sentNames.size).toBe(calls.length)
    for (const never of ['save_app_settings', 'select_data_library_dir', 'export_question']) {
      expect(sentNames.has(never)).toBe(false)
    }
    const functionNames = calls.map(([name]) => name)
    for (const name of functionNames) expect(typeof (client as Record<string, unknown>)[name]).toBe('function')
  })

  it.each([
    ['question_list without a category', () => client.listQuestions(undefined, 'k'), { keyword: 'k' }],
    ['question_list without either', () => client.listQuestions(), {}],
    ['import_asset without a question', () => client.importAsset('/p.png'), { sourcePath: '/p.png' }],
    ['save_board without a question', () => client.saveBoard(undefined, '{}', 'd'), { boardJson: '{}', previewDataUrl: 'd' }],
    ['a record member left undefined', () => client.queryQuestions({ categoryId: undefined, title: 'x' }),
      { filters: { title: 'x' } }],
  ])('%s sends no key for what is undefined', async (_case, call, args) => {
    const shell = installShell()
    await call()
    expect(shell.sent[0].args).toStrictEqual(args)
  })

  it('sends null as null, so the backend reads it as none', async () => {
    const shell = installShell()
    await client.listQuestions(null, null)
    expect(shell.sent[0].args).toStrictEqual({ categoryId: null, keyword: null })
  })
})

describe('invokeCommand', () => {
  it('rejects with the backend text itself, not an Error', async () => {
    installShell(() => ({ err: '账号或密码错误' }))
    const outcome = await client.loginTeacher('a', 'b').catch((reason: unknown) => reason)
    expect(outcome).toBe('账号或密码错误')
  })

  it('resolves with falsy answers unchanged', async () => {
    installShell(() => ({ ok: false }))
    await expect(client.invokeCommand('x')).resolves.toBe(false)
  })

  it('rejects a transport failure with its text', async () => {
    installShell(() => Promise.reject(new Error('handler gone')))
    await expect(client.getAppSettings()).rejects.toBe('handler gone')
  })

  it('rejects a reply that is neither an answer nor a rejection', async () => {
    installShell(() => 'garbage')
    await expect(client.getAppSettings()).rejects.toMatch(/get_app_settings/)
  })

  it('outside the shell refuses with an Error and sends nothing', async () => {
    const shell = installShell()
    removeShell()
    expect(client.isDesktopShell()).toBe(false)
    const outcome = await client.getAppSettings().catch((reason: unknown) => reason)
    expect(outcome).toBeInstanceOf(Error)
    expect((outcome as Error).message).toContain('澜卷阁桌面客户端')
    expect(shell.postMessage).not.toHaveBeenCalled()
  })

  it('isDesktopShell follows the presence of the handler', () => {
    expect(client.isDesktopShell()).toBe(false)
    window.webkit = { messageHandlers: {} }
    expect(client.isDesktopShell()).toBe(false)
    installShell()
    expect(client.isDesktopShell()).toBe(true)
  })
})

describe('file pickers', () => {
  it.each([
    ['a cancel', null],
    ['one path', '/home/t/a.png'],
    ['several paths', ['/a.png', '/b.png']],
  ])('open answers %s unchanged', async (_case, answer) => {
    const shell = installShell(() => ({ ok: answer }))
    const options = { multiple: true, title: '选择图片', filters: [{ name: '图片', extensions: ['png'] }] }
    await expect(client.openFileDialog(options)).resolves.toEqual(answer)
    expect(shell.sent).toEqual([{ cmd: 'plugin:dialog|open', args: { options } }])
  })

  it('save sends its options and answers the chosen path', async () => {
    const shell = installShell(() => ({ ok: '/out.pdf' }))
    const options = { title: '导出', defaultPath: 'paper.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }
    await expect(client.saveFileDialog(options)).resolves.toBe('/out.pdf')
    expect(shell.sent).toEqual([{ cmd: 'plugin:dialog|save', args: { options } }])
  })

  it('passes the shell\'s refusal through unchanged', async () => {
    installShell(() => ({ err: 'plugin:dialog|open not allowed' }))
    await expect(client.openFileDialog({})).rejects.toBe('plugin:dialog|open not allowed')
  })
})

describe('event channels', () => {
  it('delivers the shell\'s events to the channel named by id until it closes', async () => {
    const first: unknown[] = []
    const second: unknown[] = []
    const a = openChannel((event) => first.push(event))
    const b = openChannel((event) => second.push(event))
    expect(a.id).not.toBe(b.id)
    window.__tarneloChannel?.(a.id, { event: 'Progress', chunkLength: 10 })
    window.__tarneloChannel?.(b.id, 'done')
    window.__tarneloChannel?.(9999, 'nobody')
    a.close()
    window.__tarneloChannel?.(a.id, 'late')
    expect(first).toEqual([{ event: 'Progress', chunkLength: 10 }])
    expect(second).toEqual(['done'])
    b.close()
  })
})
