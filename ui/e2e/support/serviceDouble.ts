// A maker service on a loopback port (the account service, the remote
// configuration file): each route answers a status and a body the test sets,
// every request is recorded with its headers, and CORS preflights from the
// page's origin are answered for the headers the page's client sends.
import { createServer, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

export interface ServiceReply {
  status: number;
  /** An object or list is sent as JSON, a text as it is, undefined as an empty body. */
  body?: unknown;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: IncomingHttpHeaders;
}

export interface ServiceDouble {
  /** "http://127.0.0.1:<port>". */
  baseUrl: string;
  /** Sets the replies of a path ("GET /oauth/userinfo"); the last one repeats once the others are used. */
  route(key: string, ...replies: ServiceReply[]): void;
  requests(): RecordedRequest[];
  stop(): Promise<void>;
}

const ALLOWED_HEADERS = "accept, apikey, authorization, content-type, x-quillop-from, x-requested-with, x-signature-id";

export async function startServiceDouble(): Promise<ServiceDouble> {
  const routes = new Map<string, ServiceReply[]>();
  const recorded: RecordedRequest[] = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    const origin = request.headers.origin;
    const cors: Record<string, string> = origin ? { "access-control-allow-origin": origin, vary: "Origin" } : {};
    if (request.method === "OPTIONS") {
      response
        .writeHead(204, { ...cors, "access-control-allow-methods": "GET, POST, PUT, DELETE", "access-control-allow-headers": ALLOWED_HEADERS })
        .end();
      return;
    }
    recorded.push({ method: request.method ?? "", path: url.pathname, query: Object.fromEntries(url.searchParams), headers: request.headers });
    const replies = routes.get(`${request.method} ${url.pathname}`);
    const reply = replies && replies.length > 1 ? replies.shift()! : replies?.[0];
    request.resume();
    if (!reply) {
      response.writeHead(404, cors).end();
      return;
    }
    if (reply.body === undefined) response.writeHead(reply.status, cors).end();
    else if (typeof reply.body === "string") response.writeHead(reply.status, { ...cors, "content-type": "text/plain" }).end(reply.body);
    else response.writeHead(reply.status, { ...cors, "content-type": "application/json" }).end(JSON.stringify(reply.body));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    route: (key, ...replies) => void routes.set(key, replies),
    requests: () => [...recorded],
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
