// The preview and download commands are no part of the first paint: the main page
// fetches them once it has painted (`preloadPreviewCommands`), so that they are there
// by the time a file or the guide is clicked and a tab still opens while the click counts.
export const loadPreviewCommands = () => import("./previewCommands");

export function preloadPreviewCommands(): void {
  void loadPreviewCommands();
}
