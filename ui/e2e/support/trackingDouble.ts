// The usage-tracking service of a service region, on a loopback port: it
// takes the core's one-event POSTs to "/ostrel/tracking/add" and keeps them.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";

export interface TrackedEvent {
  /** The event name ("source_type" of the payload). */
  sourceType: string;
  /** The parsed "event_detail_str": the event's properties and ids. */
  detail: Record<string, unknown>;
}

export interface TrackingDouble {
  /** "http://127.0.0.1:<port>": the region's product service address. */
  baseUrl: string;
  events(): TrackedEvent[];
  stop(): Promise<void>;
}

export const TRACKING_PATH = "/ostrel/tracking/add";

export async function startTrackingDouble(): Promise<TrackingDouble> {
  const events: TrackedEvent[] = [];
  const server = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      if (request.method !== "POST" || request.url !== TRACKING_PATH) {
        response.writeHead(404).end();
        return;
      }
      try {
        const payload = JSON.parse(Buffer.concat(chunks).toString("utf8"));
        events.push({ sourceType: String(payload.source_type), detail: JSON.parse(String(payload.event_detail_str)) });
        response.writeHead(200, { "content-type": "application/json" }).end('{"code":0}');
      } catch {
        response.writeHead(400).end();
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    events: () => [...events],
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
