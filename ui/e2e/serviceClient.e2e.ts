// The maker-service client over HTTP against a loopback account double: the
// headers on the wire, the credential modes and the one retry after a refresh.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ApiError } from "../src/services/apiError";
import type { ConnectCredentialSource, ResolveConnectCredential } from "../src/services/credential";
import { createCommonHeaders, createServiceClient, requestWithAuthRetry, type HeaderAuthMode } from "../src/services/serviceClient";
import { startServiceDouble, type ServiceDouble, type ServiceReply } from "./support/serviceDouble";

let double: ServiceDouble;
beforeAll(async () => {
  double = await startServiceDouble();
});
afterAll(() => double.stop());

function client(mode: HeaderAuthMode, source: ConnectCredentialSource | null) {
  const refreshes: boolean[] = [];
  const resolve: ResolveConnectCredential = async ({ forceRefresh }) => {
    refreshes.push(forceRefresh);
    if (!source) return null;
    return { value: forceRefresh ? "fresh-key" : "first-key", source };
  };
  const invoke = (async (command: string) => (command === "get_telemetry_device_id" ? "device-7" : null)) as never;
  const made = createServiceClient({ baseURL: `${double.baseUrl}/`, headerAuthMode: mode }, { fetch, getCommonHeaders: createCommonHeaders(invoke), resolveConnectCredential: resolve });
  return { client: made, refreshes };
}

const sinceNow = () => {
  const start = double.requests().length;
  return () => double.requests().slice(start);
};

describe("service client on the wire", () => {
  it("sends the common headers and the credential in the client's mode", async () => {
    double.route("GET /oauth/userinfo", { status: 200, body: { status: true, data: { user_id: "u1" } } });
    const seen = sinceNow();
    for (const mode of ["connect_apikey", "connect_bearer", "none"] as const) {
      expect(await requestWithAuthRetry(client(mode, "quillop_api_key").client, { url: "/oauth/userinfo", params: { t: 5 } })).toEqual({ user_id: "u1" });
    }
    const [apikey, bearer, none] = seen();
    for (const request of [apikey, bearer, none]) {
      expect(request.headers).toMatchObject({
        accept: "application/json",
        "x-quillop-from": "ostrel-desktop",
        "x-requested-with": "XMLHttpRequest",
        "x-signature-id": "device-7",
      });
      expect(request.query).toEqual({ t: "5" });
    }
    expect(apikey.headers.apikey).toBe("first-key");
    expect(apikey.headers.authorization).toBeUndefined();
    expect(bearer.headers.authorization).toBe("Bearer first-key");
    expect(bearer.headers.apikey).toBeUndefined();
    expect(none.headers.apikey ?? none.headers.authorization).toBeUndefined();
  });

  const retries: Array<[string, ServiceReply, ConnectCredentialSource, number]> = [
    ["status false 30401, access key", { status: 200, body: { status: false, error_code: "30401" } }, "quillop_access_key", 2],
    ["status false 30401, API key", { status: 200, body: { status: false, error_code: "30401" } }, "quillop_api_key", 1],
    ["403 without body, access key", { status: 403 }, "quillop_access_key", 2],
    ["403 without body, API key", { status: 403 }, "quillop_api_key", 1],
    ["500 code 123, access key", { status: 500, body: { code: 123 } }, "quillop_access_key", 1],
  ];
  it.each(retries)("%s", async (_name, reply, source, sent) => {
    double.route("GET /oauth/usage", reply);
    const seen = sinceNow();
    const { client: made, refreshes } = client("connect_apikey", source);
    const failure = await requestWithAuthRetry(made, { url: "/oauth/usage" }, { failureMessage: "Failed to fetch usage info" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(seen().map((r) => r.headers.apikey)).toEqual(sent === 2 ? ["first-key", "fresh-key"] : ["first-key"]);
    expect(refreshes).toEqual(sent === 2 ? [false, true] : [false]);
  });

  it("the retry's answer is final", async () => {
    double.route("GET /oauth/usage", { status: 401 }, { status: 200, body: { data: { daily_spend: 1 } } });
    const answer = await requestWithAuthRetry(client("connect_apikey", "quillop_access_key").client, { url: "/oauth/usage" });
    expect(answer).toEqual({ daily_spend: 1 });
  });

  it("fails before sending anything without a credential", async () => {
    const seen = sinceNow();
    await expect(requestWithAuthRetry(client("connect_apikey", null).client, { url: "/oauth/userinfo" })).rejects.toThrow("Missing Quillop/Connect credential");
    expect(seen()).toEqual([]);
  });

  it("answers the page's preflight for the client's headers", async () => {
    const answer = await fetch(`${double.baseUrl}/oauth/userinfo`, {
      method: "OPTIONS",
      headers: { origin: "http://127.0.0.1:9", "access-control-request-method": "GET", "access-control-request-headers": "apikey, x-signature-id" },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:9");
    expect(answer.headers.get("access-control-allow-headers")).toContain("x-signature-id");
  });
});
