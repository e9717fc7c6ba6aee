/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

/** The faces the PDF exports embed, as Base64 TrueType files (see exportFonts.ts). */
declare module 'virtual:export-fonts' {
  export const cjkFont: string
  export const latinFont: string
}
