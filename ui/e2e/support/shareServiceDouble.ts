// The file-share service of a region on a loopback port: it keeps the shares
// it generated or was given, answers the seven share operations in the
// service's envelope, checks the bearer credential and the download passcode,
// records every request with its headers, form fields and body, and answers
// CORS preflights from the page's origin.
import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedShareRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  /** The multipart fields in the order sent; a file as {filename, type, size, text}. */
  fields?: Array<[string, string | { filename: string; type: string; size: number; text: string }]>;
  /** A JSON body, parsed. */
  body?: unknown;
}

export interface StoredShare {
  share_code: string;
  share_type: "html" | "skill";
  title: string;
  description: string;
  sharer_name: string;
  share_link?: string | null;
  passcode: string;
  passcode_required: boolean;
  expires_at: string | null;
  status: "active" | "deleted" | "canceled" | "outdated";
  original_filename: string;
  content_type: string;
  content: Buffer;
  created_at: string;
  updated_at: string;
}

export interface DoubleReply {
  status: number;
  body?: unknown;
  headers?: Record<string, string>;
}

export interface ShareServiceDouble {
  /** "http://127.0.0.1:<port>": the region's file-share service address. */
  baseUrl: string;
  /** The bearer credential it takes. */
  credential: string;
  requests(): RecordedShareRequest[];
  shares(): StoredShare[];
  seed(share: Partial<StoredShare> & { share_code: string }): StoredShare;
  /** The next replies of "METHOD /path" (the query left out) instead of the service's own; used once each. */
  override(key: string, ...replies: DoubleReply[]): void;
  stop(): Promise<void>;
}

export const PASSCODE_REFUSED = 6030101007;
const ROOT = "/hub/file-shares";
const ALLOWED_HEADERS = "accept, authorization, content-type, x-quillop-from, x-requested-with, x-signature-id, x-share-passcode";

const envelope = (data: unknown, status = true, error_code = 0, error_msg: string | null = null) => ({
  status, error_code, error_msg, error_params: {}, data,
});

function publicItem(share: StoredShare, withPasscode: boolean) {
  const { content: _content, passcode, ...rest } = share;
  return { ...rest, size_bytes: share.content.length, ...(withPasscode ? { passcode } : {}) };
}

export async function startShareServiceDouble(options: { credential?: string } = {}): Promise<ShareServiceDouble> {
  const credential = options.credential ?? "share-key";
  const recorded: RecordedShareRequest[] = [];
  const stored = new Map<string, StoredShare>();
  const overrides = new Map<string, DoubleReply[]>();
  let counter = 0;
  let baseUrl = "";

  function seed(given: Partial<StoredShare> & { share_code: string }): StoredShare {
    const now = new Date(Date.UTC(2026, 0, 1 + stored.size)).toISOString();
    const share: StoredShare = {
      share_type: "html", title: given.share_code, description: "", sharer_name: "", passcode: "", passcode_required: false,
      expires_at: null, status: "active", original_filename: `${given.share_code}.html`, content_type: "text/html",
      content: Buffer.from("<html></html>"), created_at: now, updated_at: now,
      share_link: `${baseUrl}/s/${given.share_code}`,
      ...given,
    };
    stored.set(share.share_code, share);
    return share;
  }

  async function handle(method: string, path: string, headers: IncomingHttpHeaders, raw: Buffer, record: RecordedShareRequest): Promise<DoubleReply> {
    if (!path.startsWith(`${ROOT}/`)) return { status: 404 };
    if (headers.authorization !== `Bearer ${credential}`) return { status: 401, body: envelope(null, false, 30401, "Unauthorized") };
    const rest = path.startsWith(`${ROOT}/`) ? path.slice(ROOT.length + 1).split("/").map(decodeURIComponent) : [];
    const [first, second] = rest;
    if (method === "POST" && rest.length === 2 && second === "generate") {
      const form = await new Response(new Uint8Array(raw), { headers: { "content-type": String(headers["content-type"] ?? "") } }).formData();
      record.fields = [];
      for (const [name, value] of form.entries()) {
        if (typeof value === "string") record.fields.push([name, value]);
        else record.fields.push([name, { filename: value.name, type: value.type, size: value.size, text: await value.text() }]);
      }
      const file = form.get("file");
      if (!file || typeof file === "string") return { status: 200, body: envelope(null, false, 400, "file is required") };
      counter += 1;
      const code = `sh${String(counter).padStart(4, "0")}`;
      const generate = form.get("generate_passcode") === "true";
      const days = form.get("expires_days");
      const passcode = generate ? String(form.get("passcode") ?? "") || `Zq${String(counter).padStart(4, "0")}` : "";
      const share = seed({
        share_code: code,
        share_type: first === "skill" ? "skill" : "html",
        title: String(form.get("title") ?? ""),
        description: String(form.get("description") ?? ""),
        sharer_name: String(form.get("sharer_name") ?? ""),
        passcode,
        passcode_required: Boolean(passcode),
        expires_at: days ? new Date(Date.UTC(2026, 0, 1) + Number(days) * 86_400_000).toISOString().slice(0, 10) : null,
        original_filename: file.name,
        content_type: file.type,
        content: Buffer.from(await file.arrayBuffer()),
      });
      const { share_code, share_type, share_link, passcode_required, expires_at } = share;
      return { status: 200, body: envelope({ share_code, share_type, share_link, passcode_required, passcode, expires_at }) };
    }
    if (method === "POST" && rest.length === 2 && second === "list") {
      const query = JSON.parse(raw.toString("utf8") || "{}") as { keyword?: string; status?: string; page?: number; size?: number };
      record.body = query;
      const page = query.page ?? 1;
      const size = query.size ?? 20;
      const matching = [...stored.values()]
        .filter((share) => share.share_type === (first === "skill" ? "skill" : "html"))
        .filter((share) => !query.status || share.status === query.status)
        .filter((share) => !query.keyword || share.title.includes(query.keyword))
        .reverse();
      const items = matching.slice((page - 1) * size, page * size).map((share) => publicItem(share, true));
      return { status: 200, body: envelope({ page, size, total: matching.length, items }) };
    }
    const share = first ? stored.get(first) : undefined;
    if (!share) return { status: 200, body: envelope(null, false, 404, "Share not found") };
    if (method === "GET" && rest.length === 1) return { status: 200, body: envelope(publicItem(share, false)) };
    if (method === "GET" && second === "content") {
      if (share.passcode && headers["x-share-passcode"] !== share.passcode) {
        return { status: 200, body: envelope(null, false, PASSCODE_REFUSED, "Incorrect passcode") };
      }
      return { status: 200, body: share.content, headers: { "content-type": share.content_type || "application/octet-stream" } };
    }
    if (method === "PUT" && rest.length === 1) {
      const patch = JSON.parse(raw.toString("utf8") || "{}") as Record<string, unknown>;
      record.body = patch;
      if (typeof patch.title === "string") share.title = patch.title;
      if (typeof patch.description === "string") share.description = patch.description;
      if ("expires_days" in patch) share.expires_at = patch.expires_days === null ? null : new Date(Date.UTC(2026, 0, 1) + Number(patch.expires_days) * 86_400_000).toISOString().slice(0, 10);
      if (typeof patch.passcode === "string") share.passcode = patch.passcode;
      share.passcode_required = Boolean(share.passcode);
      return { status: 200, body: envelope({ share_code: share.share_code, share_title: share.title, description: share.description, passcode_required: share.passcode_required, expires_at: share.expires_at, passcode: share.passcode, updated_at: share.updated_at }) };
    }
    if (method === "DELETE" && rest.length === 1) {
      stored.delete(share.share_code);
      return { status: 200, body: envelope({ share_code: share.share_code, deleted: true }) };
    }
    if (method === "POST" && second === "cancel") {
      share.status = "canceled";
      return { status: 200, body: envelope({ share_code: share.share_code, canceled: true, status: "canceled" }) };
    }
    return { status: 404 };
  }

  const server = createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    const origin = request.headers.origin;
    const cors: Record<string, string> = origin ? { "access-control-allow-origin": origin, vary: "Origin", "access-control-expose-headers": "content-type" } : {};
    if (request.method === "OPTIONS") {
      response.writeHead(204, { ...cors, "access-control-allow-methods": "GET, POST, PUT, DELETE", "access-control-allow-headers": ALLOWED_HEADERS }).end();
      return;
    }
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      const method = request.method ?? "";
      const record: RecordedShareRequest = { method, path: url.pathname, headers: request.headers };
      recorded.push(record);
      const raw = Buffer.concat(chunks);
      const queued = overrides.get(`${method} ${url.pathname}`);
      const reply = queued && queued.length > 0 ? Promise.resolve(queued.shift()!) : handle(method, url.pathname, request.headers, raw, record);
      reply.then(
        ({ status, body, headers }) => {
          if (body === undefined) response.writeHead(status, cors).end();
          else if (Buffer.isBuffer(body)) response.writeHead(status, { ...cors, ...headers }).end(body);
          else if (typeof body === "string") response.writeHead(status, { ...cors, "content-type": "text/plain", ...headers }).end(body);
          else response.writeHead(status, { ...cors, "content-type": "application/json", ...headers }).end(JSON.stringify(body));
        },
        (error: unknown) => response.writeHead(500, cors).end(String(error)),
      );
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    baseUrl,
    credential,
    requests: () => [...recorded],
    shares: () => [...stored.values()],
    seed,
    override(key, ...replies) {
      overrides.set(key, [...(overrides.get(key) ?? []), ...replies]);
    },
    stop: () => new Promise<void>((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}
