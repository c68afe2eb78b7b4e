import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Asset paths from the root: the core serves dist/ from an embedded table at the
// bridge's root, and a deep path of the page (which the core answers with the
// main page) must still find its scripts there, not under that path.
const LIBRARY_CHUNK_NAMES: Record<string, string> = { "mermaid.core": "mermaid", "smiles-drawer.min": "smiles-drawer" };

const REACT_MODULE = /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/;

const PDF_JPX_DECODER = "openjpeg_nowasm_fallback.js";

// Two builds into one dist/: the main window's page, then the document preview
// windows' page with a chunk graph of its own (neither page loads a chunk of
// the other, so the main page's first paint is not shaped by the preview's code).
export default defineConfig(({ mode }) => {
  const preview = mode === "document-preview";
  return {
    plugins: [react()],
    base: "/",
    // Work on the page alone: the loopback address and port the shell's development runs expect.
    server: { host: "127.0.0.1", port: 5173, strictPort: true },
    build: {
      outDir: "dist",
      emptyOutDir: !preview,
      sourcemap: false,
      chunkSizeWarningLimit: 4096,
      rollupOptions: {
        input: preview ? ["document-preview.html"] : ["index.html"],
        output: {
          // pdf.js asks for its JavaScript JPEG 2000 decoder by this exact name, in a folder of its own.
          assetFileNames: (asset) =>
            asset.names.includes(PDF_JPX_DECODER) ? `assets/pdfjs/${PDF_JPX_DECODER}` : "assets/[name]-[hash][extname]",
          // The drawing libraries' chunks carry the library's name (scripts/script_budget.mjs checks them).
          chunkFileNames: (chunk) => `assets/${LIBRARY_CHUNK_NAMES[chunk.name] ?? "[name]"}-[hash].js`,
          // React in a chunk of its own beside the page's code: the browser fetches and
          // compiles the two at once, on two threads, before the page starts.
          manualChunks: (id) => (REACT_MODULE.test(id) ? "react" : undefined),
        },
      },
    },
    test: {
      include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
      environment: "node",
      // The suite shares a small CI machine with the end-to-end tests and the
      // compiler; a loaded machine must not turn a slow jsdom render into a failure.
      testTimeout: 30_000,
      // Console output goes straight to the terminal. Passed to the runner instead,
      // a line logged late by work a test left running could still be in flight
      // when the worker closed, and the run then failed with every test passed.
      disableConsoleIntercept: true,
    },
  };
});
