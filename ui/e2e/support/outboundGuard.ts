// Keeps the core and its children on this machine: the core's proxy variables
// point here, and so does uv's interpreter mirror. Every request for another
// address, and every interpreter download, is refused and noted; the core's
// `stop` fails the file when anything was. Loopback traffic bypasses it.
import { createServer, type Server } from "node:http";
import type { AddressInfo, Socket } from "node:net";

export interface OutboundGuard {
  /** The variables that route the core's and its children's outside requests here. */
  env: Record<string, string>;
  /** What was asked for and refused so far ("host:port", or the interpreter mirror's path). */
  refused(): string[];
  close(): Promise<void>;
}

export async function startOutboundGuard(): Promise<OutboundGuard> {
  const refused: string[] = [];
  const sockets = new Set<Socket>();
  const server: Server = createServer((request, response) => {
    refused.push(request.url?.startsWith("/") ? `the interpreter mirror (${request.url})` : String(request.url));
    response.writeHead(403, { "content-type": "text/plain", connection: "close" });
    response.end("refused: the tests reach only loopback\n");
  });
  server.on("connection", (socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  server.on("connect", (request, socket) => {
    refused.push(String(request.url));
    socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const proxy = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  const loopback = "localhost,127.0.0.1,127.0.0.2,127.0.0.0/8,::1";
  const env: Record<string, string> = { no_proxy: loopback, NO_PROXY: loopback };
  for (const name of ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"]) env[name] = proxy;
  env.UV_PYTHON_INSTALL_MIRROR = `${proxy}/interpreters`;
  env.UV_PYPY_INSTALL_MIRROR = `${proxy}/interpreters`;
  return {
    env,
    refused: () => [...refused],
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
