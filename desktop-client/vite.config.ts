import { fileURLToPath, URL } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vitest/config'
import { exportFonts } from './exportFonts'

// The built page is served by the desktop shell from tarnelo://localhost/, so
// root-absolute asset URLs ("/assets/...") resolve inside the stored page.
export default defineConfig({
  base: '/',
  plugins: [vue(), exportFonts()],
  resolve: {
    alias: {
      '@': fileURLToPath(new URL('./src', import.meta.url)),
      // The PDF writer loads it only for its HTML renderer, which is never used.
      html2canvas: fileURLToPath(new URL('./src/export/noPageRasteriser.ts', import.meta.url)),
    },
  },
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The component kit alone is larger than the default warning limit; the
    // page is read from the executable, not from a network.
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts'],
    restoreMocks: true,
    // Mounting the kit and KaTeX for the first test of a file takes seconds on
    // a busy machine; the default 5 s would fail tests for load, not faults.
    testTimeout: 20000,
  },
})
