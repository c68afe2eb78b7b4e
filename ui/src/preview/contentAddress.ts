// Where the page reads a document's bytes. The desktop window fetches the
// core's "document-preview:" address itself; a browser cannot fetch a custom
// scheme, so there the page asks the bridge's route on its own origin, which
// answers the same bytes for the window's token.
const SCHEME_PREFIX = "document-preview://";
export const BRIDGE_SCHEME_ROUTE = "/scheme/document-preview/";
export const WINDOW_TOKEN_HEADER = "X-Ostrel-Window-Token";

export function contentAddress(resourceUrl: string, inWebview: boolean): string {
  if (inWebview || !resourceUrl.toLowerCase().startsWith(SCHEME_PREFIX)) return resourceUrl;
  let rest = resourceUrl.slice(SCHEME_PREFIX.length);
  // The path form names the host "localhost" and puts the id in the path.
  if (rest.toLowerCase().startsWith("localhost/")) rest = rest.slice("localhost/".length);
  return BRIDGE_SCHEME_ROUTE + rest;
}

/** True in the desktop shell's WebKit view, false in Chromium or Firefox. */
export function pageRunsInShellWebview(userAgent: string): boolean {
  return /AppleWebKit\//.test(userAgent) && !/(Chrome|Chromium|HeadlessChrome|Edg|Firefox)\//.test(userAgent);
}
