// The state of a drawer that shows one record loaded by id, with the pictures
// of its questions. Opening it starts empty, so the drawer never shows an
// earlier record while another loads or after a failed load; a failure is
// shown as the error toast and in the drawer. Only the latest opening counts.

import { ref, shallowRef } from 'vue'
import { readAssetDataUrl } from '@/api/commandClient'
import type { Question } from '@/api/records'
import { errorText, showError } from '@/feedback/errorText'
import { loadImageMaps, type OptionImageMap, type QuestionImageMap } from '@/lib/imagePreviewMaps'
import { latestRequests } from '@/lib/latestRequest'

export function useDetailDrawer<T>(
  load: (id: number) => Promise<T>,
  questionsOf: (record: T) => readonly Question[],
) {
  const open = ref(false)
  const loading = ref(false)
  const record = shallowRef<T>()
  const error = ref('')
  const imageMap = ref<QuestionImageMap>({})
  const optionImageMap = ref<OptionImageMap>({})
  const start = latestRequests()

  async function show(id: number): Promise<void> {
    const isLatest = start()
    open.value = true
    loading.value = true
    record.value = undefined
    error.value = ''
    imageMap.value = {}
    optionImageMap.value = {}
    try {
      const answer = await load(id)
      if (!isLatest()) return
      record.value = answer
      const images = await loadImageMaps(questionsOf(answer), readAssetDataUrl)
      if (!isLatest()) return
      imageMap.value = images.imageMap
      optionImageMap.value = images.optionImageMap
    } catch (reason) {
      if (!isLatest()) return
      error.value = errorText(reason)
      showError(reason)
    } finally {
      if (isLatest()) loading.value = false
    }
  }

  return { open, loading, record, error, imageMap, optionImageMap, show }
}
