// The shared workings of the people registers (teachers, students): the rows
// as the backend lists them, a drawer with one form object, and a reload from
// the backend after every change.

import { message } from 'ant-design-vue'
import { onMounted, reactive, ref, type Ref } from 'vue'
import { showError } from '@/feedback/errorText'

/** The commands behind one register. */
export interface RegisterCommands<Row, Form> {
  list: () => Promise<Row[]>
  save: (form: Form) => Promise<unknown>
  remove: (id: number) => Promise<boolean>
}

export interface RegisterOptions<Form> {
  /** The form's fields as a new record starts. */
  initialForm: () => Form
  /** Adjusts the form once a record is copied in (for instance, empties a password). */
  prepare?: (form: Form) => void
  /** The warning shown instead of saving when a required field is empty, or none. */
  missingText: (form: Form) => string | null
}

/** A form: the record's fields, an id once it is stored, and whatever else a row carried. */
export type RegisterForm<Fields> = Fields & { id?: number } & Record<string, unknown>

/** One field of a register's form, in the order the drawer shows them. */
export interface RegisterField {
  label: string
  key: string
  /** Only marks the label; the save makes its own test. */
  required?: boolean
  /** A one-line text unless said otherwise. */
  control?: 'text' | 'password' | 'choice' | 'notes'
  placeholder?: string
  /** The choices of a `choice` field. */
  options?: { label: string; value: string }[]
}

/** What a register page binds to: its state and its actions. */
export interface RecordRegister<Row> {
  rows: Ref<Row[]>
  loading: Ref<boolean>
  saving: Ref<boolean>
  drawerOpen: Ref<boolean>
  form: Record<string, unknown>
  load: () => Promise<void>
  openDrawer: (row?: Row) => void
  closeDrawer: () => void
  /** Sets one field of the form, as its control changes it. */
  setField: (key: string, value: unknown) => void
  save: () => Promise<void>
  remove: (id: number) => Promise<void>
}

export function useRecordRegister<Row extends { id: number }, Fields extends object>(
  commands: RegisterCommands<Row, RegisterForm<Fields>>,
  options: RegisterOptions<Fields>,
): RecordRegister<Row> {
  const rows = ref([]) as Ref<Row[]>
  const loading = ref(false)
  const saving = ref(false)
  const drawerOpen = ref(false)
  // One object for the life of the page; openings copy fields into it.
  const form = reactive({ ...options.initialForm() }) as RegisterForm<Fields>

  /** Lists the records; on failure the previous rows stay. */
  async function load(): Promise<void> {
    loading.value = true
    try {
      rows.value = await commands.list()
    } catch (error) {
      showError(error)
    } finally {
      loading.value = false
    }
  }

  /** Opens the drawer on a copy of `row`, or on a new record (no id). */
  function openDrawer(row?: Row): void {
    Object.assign(form, row ?? { id: undefined, ...options.initialForm() })
    options.prepare?.(form)
    drawerOpen.value = true
  }

  function closeDrawer(): void {
    drawerOpen.value = false
  }

  function setField(key: string, value: unknown): void {
    const fields: Record<string, unknown> = form
    fields[key] = value
  }

  async function save(): Promise<void> {
    if (saving.value) return
    const missing = options.missingText(form)
    if (missing !== null) {
      void message.warning(missing)
      return
    }
    saving.value = true
    try {
      await commands.save(form)
      drawerOpen.value = false
      await load()
    } catch (error) {
      // The drawer stays open with what was typed.
      showError(error)
    } finally {
      saving.value = false
    }
  }

  async function remove(id: number): Promise<void> {
    try {
      await commands.remove(id)
    } catch (error) {
      showError(error)
      return
    }
    await load()
  }

  onMounted(load)

  return { rows, loading, saving, drawerOpen, form, load, openDrawer, closeDrawer, setField, save, remove }
}

/** The table's pagination: ten rows a page, no other page size offered. */
export const REGISTER_PAGINATION = { pageSize: 10, showSizeChanger: false } as const
