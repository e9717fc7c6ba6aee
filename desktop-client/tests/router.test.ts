import { afterEach, describe, expect, it } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { TEACHER_STORAGE_KEY } from '@/auth/loginState'
import { createAppRouter } from '@/router'

afterEach(() => localStorage.clear())

async function landingOf(target: string, stored: string | null): Promise<string> {
  if (stored !== null) localStorage.setItem(TEACHER_STORAGE_KEY, stored)
  const router = createAppRouter(createMemoryHistory())
  await router.push(target)
  return router.currentRoute.value.path
}

const teacher = '{"id":1,"account":"mosuli","name":"管理员"}'

describe('routes and the login guard', () => {
  it.each([
    ['/', teacher, '/login'],
    ['/', null, '/login'],
    ['/login', null, '/login'],
    ['/app/settings', null, '/login'],
    ['/app/settings', '', '/login'],
    ['/app/settings', teacher, '/app/settings'],
    ['/app/settings', 'not json', '/app/settings'],
    ['/app', teacher, '/app/questions/entry'],
    ['/app/questions', teacher, '/app/questions/entry'],
    ['/app', null, '/login'],
    ['/app/questions', null, '/login'],
    ['/app/teachers', null, '/login'],
    ['/app/questions/paper-assemble', null, '/login'],
    ['/app/questions/paper-assemble', teacher, '/app/questions/paper-assemble'],
  ])('%s with stored teacher %s lands on %s', async (target, stored, landing) => {
    expect(await landingOf(target, stored)).toBe(landing)
  })

  it('sends every frame route to the login once the teacher is removed', async () => {
    localStorage.setItem(TEACHER_STORAGE_KEY, teacher)
    const router = createAppRouter(createMemoryHistory())
    await router.push('/app/students')
    expect(router.currentRoute.value.path).toBe('/app/students')
    localStorage.removeItem(TEACHER_STORAGE_KEY)
    await router.push('/app/teachers')
    expect(router.currentRoute.value.path).toBe('/login')
  })

  it('has no catch-all: an unknown fragment matches nothing', async () => {
    const router = createAppRouter(createMemoryHistory())
    await router.push('/nowhere')
    expect(router.currentRoute.value.matched).toEqual([])
  })
})
