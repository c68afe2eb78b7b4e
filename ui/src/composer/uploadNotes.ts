// The composer's words while files without a path are sent to the core; the
// sending itself (uploadFiles.ts) is fetched on the first such file.
export const UPLOAD_SESSION_INITIALIZING = 'The session is still initializing. Please attach the files again in a moment.';
export const uploadingNote = (name: string) => `Uploading ${name}...`;
