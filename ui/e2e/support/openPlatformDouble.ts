// The Open Platform skill library of a region on a loopback port: GET
// /manager/skills/<slug> answers the detail envelope, GET
// /manager/skills/download/<id> the package bytes with a Content-Disposition
// header (or a refusal given by the test), every request is recorded, and
// CORS preflights from the page's origin are answered.
import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

export interface OpenPlatformSkill {
  id: number;
  slug: string;
  name: string;
  title?: string;
  description?: string;
  current_version?: string;
  /** The package bytes and the header naming them. */
  content: Buffer;
  contentDisposition?: string;
  contentType?: string;
}

export interface OpenPlatformReply {
  status: number;
  body: Buffer | string | object;
  contentType?: string;
}

export interface OpenPlatformDouble {
  baseUrl: string;
  requests(): Array<{ method: string; path: string; headers: IncomingHttpHeaders }>;
  seed(skill: OpenPlatformSkill): void;
  /** The next reply of "GET /path" instead of the library's own; used once. */
  override(path: string, reply: OpenPlatformReply): void;
  stop(): Promise<void>;
}

const envelope = (data: unknown, status = true, error_code = 0, error_msg: string | null = null) => ({ status, error_code, error_msg, error_params: {}, data });

export async function startOpenPlatformDouble(): Promise<OpenPlatformDouble> {
  const skills = new Map<string, OpenPlatformSkill>();
  const overrides = new Map<string, OpenPlatformReply>();
  const requests: Array<{ method: string; path: string; headers: IncomingHttpHeaders }> = [];
  const server = createServer((request, response) => {
    const origin = typeof request.headers.origin === "string" ? request.headers.origin : "";
    const cors: Record<string, string> = origin
      ? { "access-control-allow-origin": origin, vary: "Origin", "access-control-expose-headers": "content-type, content-disposition" }
      : {};
    if (request.method === "OPTIONS") {
      response.writeHead(204, { ...cors, "access-control-allow-methods": "GET", "access-control-allow-headers": request.headers["access-control-request-headers"] ?? "*" }).end();
      return;
    }
    const path = decodeURI((request.url ?? "/").split("?")[0]!);
    requests.push({ method: request.method ?? "GET", path, headers: request.headers });
    const send = (reply: OpenPlatformReply) => {
      const json = !(Buffer.isBuffer(reply.body) || typeof reply.body === "string");
      const body = json ? JSON.stringify(reply.body) : reply.body;
      response.writeHead(reply.status, { ...cors, "content-type": reply.contentType ?? (json ? "application/json" : "application/octet-stream") }).end(body);
    };
    const given = overrides.get(path);
    if (given) {
      overrides.delete(path);
      send(given);
      return;
    }
    const download = /^\/manager\/skills\/download\/(\d+)$/u.exec(path);
    if (download) {
      const skill = [...skills.values()].find((item) => item.id === Number(download[1]));
      if (!skill) return send({ status: 404, body: { error_msg: "not found" } });
      response.writeHead(200, {
        ...cors, "content-type": skill.contentType ?? "application/zip",
        ...(skill.contentDisposition ? { "content-disposition": skill.contentDisposition } : {}),
      }).end(skill.content);
      return;
    }
    const detail = /^\/manager\/skills\/([^/]+)$/u.exec(path);
    const skill = detail ? skills.get(detail[1]!) : undefined;
    if (!skill) return send({ status: 404, body: envelope(null, false, 404, "skill not found") });
    const { content: _content, contentDisposition: _header, contentType: _type, slug: _slug, ...fields } = skill;
    send({ status: 200, body: envelope({ ...fields, tags: [], platforms: [], file_paths: [], install_count: 3 }) });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    requests: () => [...requests],
    seed: (skill) => void skills.set(skill.slug, skill),
    override: (path, reply) => void overrides.set(path, reply),
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
