// The region's sign-in server (the built ostrel_oauth_double) for one test:
// its token endpoint answers the default tokens, or a status or reply the
// test sets, and reports every token request's form fields.
import { builtProgram } from "./paths";
import { startProcess } from "./processes";

export const OAUTH_CLIENT_ID = "ostrel-e2e-client";
export const OAUTH_CLIENT_SECRET = "ostrel-e2e-secret";

export interface OAuthDouble {
  baseUrl: string;
  /** The core's settings that name this server as the region's sign-in server. */
  env: Record<string, string>;
  /** Each token request's form fields, in order. */
  tokenRequests(): Array<Array<[string, string]>>;
  setStatus(status: number): Promise<void>;
  setReply(reply: unknown): Promise<void>;
  stop(): Promise<void>;
}

export async function startOAuthDouble(): Promise<OAuthDouble> {
  const started = startProcess({
    program: builtProgram("ostrel_oauth_double"),
    args: ["--client-id", OAUTH_CLIENT_ID, "--client-secret", OAUTH_CLIENT_SECRET],
    env: { PATH: process.env.PATH ?? "/usr/bin:/bin" },
    stdinPipe: true,
  });
  try {
    const [, baseUrl] = await started.waitForLine(/^oauth double listening on (http:\/\/127\.0\.0\.1:\d+)$/, 30_000);
    let controlLines = 0;
    const control = async (line: string) => {
      const number = ++controlLines;
      started.child.stdin?.write(`${line}\n`);
      const [, outcome] = await started.waitForLine(new RegExp(`^control ${number} (.*)$`), 30_000);
      if (outcome !== "ok") throw new Error(`The sign-in double refused "${line}": ${outcome}`);
    };
    return {
      baseUrl,
      env: {
        OSTREL_REGION_US_AUTH_SERVER_DOMAIN: baseUrl,
        OSTREL_REGION_US_AUTH_CLIENT_ID: OAUTH_CLIENT_ID,
        OSTREL_REGION_US_AUTH_CLIENT_SECRET: OAUTH_CLIENT_SECRET,
      },
      tokenRequests: () =>
        started
          .stdout()
          .split("\n")
          .filter((line) => line.startsWith("token "))
          .map((line) => (JSON.parse(line.slice("token ".length)) as { fields: Array<[string, string]> }).fields),
      setStatus: (status) => control(`status ${status}`),
      setReply: (reply) => control(`reply ${JSON.stringify(reply)}`),
      stop: () => started.stop(),
    };
  } catch (error) {
    await started.stop();
    throw error;
  }
}
