// The command client against the backend's own command table: every wrapper
// sends the name of a command the backend has, with exactly that command's
// argument keys, each holding one of the wrapper's arguments unchanged. The
// build writes the table (`tarnelo-call --describe`) into the build folder;
// TARNELO_COMMAND_DESCRIPTION names another file.
import { existsSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import * as client from '@/api/commandClient'
import { installShell, removeShell } from './shellStub'

interface DescribedArgument {
  key: string
  kind: string
}
interface DescribedCommand {
  name: string
  arguments: DescribedArgument[]
  answer: string
}

const descriptionPath =
  process.env.TARNELO_COMMAND_DESCRIPTION ??
  path.resolve(process.cwd(), '../build/command-description.json')

function readDescription(): DescribedCommand[] {
  if (!existsSync(descriptionPath)) {
    throw new Error(`no command description at ${descriptionPath}: build first (tools/build.sh)`)
  }
  return (JSON.parse(readFileSync(descriptionPath, 'utf8')) as { commands: DescribedCommand[] }).commands
}

const described = readDescription()
const byName = new Map(described.map((command) => [command.name, command]))

type Wrapper = (...args: unknown[]) => Promise<unknown>

// The module's functions that take the command name, or make no call.
const notWrappers = new Set(['invokeCommand', 'isDesktopShell', 'describeUpdateError'])

/**
 * What `wrapper` sends, and answers, when each of its parameters is a value
 * of its own.
 */
function callWith(wrapper: Wrapper) {
  const shell = installShell(() => ({ ok: 'answer' }))
  const markers = Array.from({ length: wrapper.length }, (_, i) => `argument ${i}`)
  const answer = wrapper(...markers)
  answer.catch(() => {})
  removeShell()
  return { sent: shell.sent, answer, markers }
}

// Every function of the client that calls a backend command (the shell's own
// "plugin:" calls, such as the pickers, are not in the backend's table).
const wrappers = Object.entries(client)
  .filter(([name, value]) => typeof value === 'function' && !notWrappers.has(name))
  .filter(([, value]) => !callWith(value as Wrapper).sent[0]?.cmd.startsWith('plugin:'))
  .map(([name, value]) => [name, value as Wrapper] as const)

// The commands the page never calls.
const notCalled = ['save_app_settings', 'select_data_library_dir', 'export_question']

afterEach(removeShell)

describe('the command contract', () => {
  it('is read from the backend\'s table', () => {
    expect(described.length).toBeGreaterThan(0)
    expect(wrappers.length).toBeGreaterThan(0)
  })

  it.each(wrappers)('%s sends a command of the table with exactly its argument keys', async (_name, wrapper) => {
    const { sent, answer, markers } = callWith(wrapper)
    await expect(answer).resolves.toBe('answer')
    expect(sent).toHaveLength(1)
    const { cmd, args } = sent[0]
    const command = byName.get(cmd)
    expect(command, `no backend command ${cmd}`).toBeDefined()
    expect(Object.keys(args).sort()).toEqual(command!.arguments.map((argument) => argument.key).sort())
    for (const value of Object.values(args)) expect(markers).toContain(value)
    expect(new Set(Object.values(args)).size).toBe(Object.keys(args).length)
  })

  it('covers every backend command the page calls, each once, and no other', () => {
    const sent: string[] = []
    for (const [, wrapper] of wrappers) sent.push(...callWith(wrapper).sent.map((message) => message.cmd))
    expect(new Set(sent).size).toBe(sent.length)
    const expected = described.map((command) => command.name).filter((name) => !notCalled.includes(name))
    expect([...sent].sort()).toEqual([...expected].sort())
  })
})
