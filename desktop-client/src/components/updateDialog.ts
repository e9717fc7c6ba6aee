// What both update dialogs share: the kit's confirmation dialog titled
// 发现新版本, 680 px wide, whose content is an `UpdateDialogContent`.

import { Modal, type ModalFuncProps } from 'ant-design-vue'
import { h } from 'vue'
import UpdateDialogContent from './UpdateDialogContent.vue'

/** What an update dialog shows. */
export interface UpdateDialogContentProps {
  currentVersion: string
  latestVersion: string
  /** Release notes, shown as plain text; null leaves the notes out. */
  notes: string | null
  /** Shows the note that this version is already installed. */
  installed?: boolean
  installing?: boolean
  /** The install's status; empty for none. */
  status?: string
  percent?: number
}

/** The changeable part of an update dialog: its content and its buttons. */
export interface UpdateDialogState {
  content: UpdateDialogContentProps
  okText: string
  cancelText: string
  okLoading?: boolean
  okDisabled?: boolean
  cancelDisabled?: boolean
}

function dialogProps(state: UpdateDialogState): ModalFuncProps {
  return {
    content: () => h(UpdateDialogContent, state.content),
    okText: state.okText,
    cancelText: state.cancelText,
    okButtonProps: { loading: state.okLoading ?? false, disabled: state.okDisabled ?? false },
    cancelButtonProps: { disabled: state.cancelDisabled ?? false },
    // No closing with Escape while a button is held.
    keyboard: !(state.cancelDisabled ?? false),
  }
}

/**
 * Opens an update dialog. `onOk` is the kit's: given the dialog's `close`
 * the dialog stays open until it is called; without a parameter the dialog
 * closes when the answered promise settles.
 */
export function openUpdateDialog(
  state: UpdateDialogState,
  onOk: ModalFuncProps['onOk'],
): { refresh: (state: UpdateDialogState) => void } {
  const dialog = Modal.confirm({
    title: '发现新版本',
    width: 680,
    ...dialogProps(state),
    onOk,
  })
  return { refresh: (next) => dialog.update(dialogProps(next)) }
}
