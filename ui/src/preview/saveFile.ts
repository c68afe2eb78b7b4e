// Saves bytes the page holds as a download of the browser, under the given name.
export function saveFile(bytes: ArrayBuffer, fileName: string, type = "application/octet-stream", doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = doc.createElement("a");
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  doc.body.append(link);
  link.click();
  link.remove();
  // The browser has taken the address once the click's task is over; a minute leaves room for a slow one.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
