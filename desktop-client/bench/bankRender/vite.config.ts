// Builds the render bench page twice: "katex" with the page's MathText and
// "plain" with the same cards showing their texts untypeset.
import { fileURLToPath, URL } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vite'
import { exportFonts } from '../../exportFonts'

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig(({ mode }) => ({
  root: here('.'),
  base: './',
  plugins: [vue(), exportFonts()],
  resolve: {
    alias: [
      ...(mode === 'plain' ? [{ find: '@/components/MathText.vue', replacement: here('./PlainMathText.vue') }] : []),
      { find: /^\.\/shellBridge$/, replacement: here('./benchShell.ts') },
      { find: '@', replacement: here('../../src') },
    ],
  },
  build: { emptyOutDir: true, chunkSizeWarningLimit: 8192 },
}))
