import { afterEach, describe, expect, it, vi } from "vitest";
import { failedForConnection, type BridgeFailure, type ConnectionState } from "./bridge";
import { logCallFailure, readThroughLoss } from "./connection";
import { bridgeOverTestSockets } from "./testConnection";
import { setPageLanguage } from "../frame/pageLanguage";
import { failureTextIn } from "../i18n/pageText";
import { bridgeFailure, bridgeTokenOf, invoke as pageInvoke, windowLabelOf } from "./page";

const CONNECTION_LOST_TEXT: string = "The connection closed.";
const TOKEN_REFUSED_TEXT = "The token was refused.";
const TOKEN_CHECK = { cmd: "plugin:app|version", args: {} };

const setup = (failure: (why: BridgeFailure) => Error = (why) => new Error(why === "lost" ? CONNECTION_LOST_TEXT : TOKEN_REFUSED_TEXT)) =>
  bridgeOverTestSockets(failure);

describe("bridge", () => {
  afterEach(() => setPageLanguage("en"));

  it("presents the token first, then sends calls in order and settles them by id", async () => {
    const { bridge, sockets } = setup();
    const first = bridge.invoke("get_app_paths");
    const second = bridge.invoke("rename", { sessionId: "s1", title: "x" });
    expect(sockets).toHaveLength(1);
    expect(sockets[0].url).toBe("ws://127.0.0.1:4000/bridge");
    sockets[0].accept();
    expect(sockets[0].sent).toEqual([
      { token: "tok" },
      { id: 1, cmd: "get_app_paths", args: {} },
      { id: 2, cmd: "rename", args: { sessionId: "s1", title: "x" } },
    ]);
    sockets[0].push("not json");
    sockets[0].push({ id: 99, ok: true, value: 1 });
    sockets[0].push({ id: 2, ok: false, error: "Command rename not found" });
    sockets[0].push({ id: 1, ok: true, value: { root: "/h" } });
    await expect(first).resolves.toEqual({ root: "/h" });
    await expect(second).rejects.toThrow(/^Command rename not found$/);
    const third = bridge.invoke("ping");
    expect(sockets[0].sent.at(-1)).toEqual({ id: 3, cmd: "ping", args: {} });
    sockets[0].push({ id: 3, ok: true, value: null });
    await expect(third).resolves.toBeNull();
  });

  it("hands events to their listeners until they stop listening", async () => {
    const { bridge, sockets } = setup();
    const seen: unknown[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await bridge.listen("chat:done", () => {
      throw new Error("boom");
    });
    const stop = await bridge.listen("chat:done", (payload) => seen.push(payload));
    sockets[0].accept();
    sockets[0].push({ event: "chat:done", payload: { requestId: "r1" } });
    sockets[0].push({ event: "chat:error", payload: { requestId: "r1" } });
    stop();
    sockets[0].push({ event: "chat:done", payload: { requestId: "r2" } });
    expect(seen).toEqual([{ requestId: "r1" }]);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });

  it("fails open calls when the socket closes and comes back for listeners once the core answers on the new socket", async () => {
    const { bridge, sockets, timers } = setup();
    let reconnects = 0;
    bridge.onReconnect!(() => ++reconnects);
    const call = bridge.invoke("slow");
    sockets[0].accept();
    sockets[0].drop();
    await expect(call).rejects.toThrow(CONNECTION_LOST_TEXT);
    expect(timers).toHaveLength(0); // nobody listens: the next call reconnects
    const again = bridge.invoke("slow");
    expect(sockets).toHaveLength(2);
    sockets[1].accept();
    expect(sockets[1].sent).toEqual([{ token: "tok" }, { id: 2, cmd: "slow", args: {} }, { id: 3, ...TOKEN_CHECK }]);
    sockets[1].push({ id: 2, ok: true, value: "done" });
    await expect(again).resolves.toBe("done");
    expect(reconnects).toBe(0);
    sockets[1].answerLast({ ok: true, value: "1.0.0" });
    expect(reconnects).toBe(1);

    const seen: unknown[] = [];
    await bridge.listen("deep-link://new-url", (payload) => seen.push(payload));
    sockets[1].drop();
    expect(timers).toHaveLength(1);
    timers[0].callback();
    expect(sockets).toHaveLength(3);
    sockets[2].accept();
    expect(sockets[2].sent).toEqual([{ token: "tok" }, { id: 4, ...TOKEN_CHECK }]);
    sockets[2].push({ event: "deep-link://new-url", payload: ["ostrel-desktop://auth/complete"] });
    expect(seen).toEqual([["ostrel-desktop://auth/complete"]]);
    // A refusal of the command is an answer too: only a socket whose token the core took gets one.
    sockets[2].answerLast({ ok: false, error: "Command plugin:app|version not allowed by ACL" });
    // Every opening after the first tells that events may have been missed.
    expect(reconnects).toBe(2);
  });

  it("says when the connection it had is lost, while it tries again, and when it is back", async () => {
    const { bridge, sockets, timers } = setup();
    const told: ConnectionState[] = [];
    bridge.onConnectionChange!((state) => told.push(state));
    await bridge.listen("chat:progress", () => {});
    // A first socket that does not open yet is no lost connection.
    sockets[0].drop();
    expect(bridge.connectionState!()).toBe("connected");
    timers.shift()!.callback();
    sockets[1].accept();
    sockets[1].drop();
    expect(bridge.connectionState!()).toBe("lost");
    // Attempts that fail while the core is away change nothing.
    timers.shift()!.callback();
    sockets[2].drop();
    expect(bridge.connectionState!()).toBe("lost");
    timers.shift()!.callback();
    sockets[3].accept();
    expect(bridge.connectionState!()).toBe("lost");
    sockets[3].answerLast({ ok: true, value: "1.0.0" });
    expect(bridge.connectionState!()).toBe("connected");
    expect(told).toEqual(["lost", "connected"]);
  });

  // A core started again holds new tokens: it opens the socket, then closes it with 1008 for the old token.
  it("tells a refused token from a lost core, stops trying with it, and takes a new one without a reload", async () => {
    const { bridge, sockets, timers } = setup();
    const told: ConnectionState[] = [];
    bridge.onConnectionChange!((state) => told.push(state));
    let reconnects = 0;
    bridge.onReconnect!(() => ++reconnects);
    await bridge.listen("chat:progress", () => {});
    sockets[0].accept();
    sockets[0].drop();
    timers.shift()!.callback();
    sockets[1].accept();
    const call = bridge.invoke("list_chat_sessions");
    sockets[1].drop(1008);
    await expect(call).rejects.toThrow(TOKEN_REFUSED_TEXT);
    expect(bridge.connectionState!()).toBe("refused");
    // The socket that opened before the refusal told nobody that the page was back.
    expect(reconnects).toBe(0);
    // Nothing is tried again with the token the core refused: calls fail at once.
    expect(timers).toHaveLength(0);
    await expect(bridge.invoke("list_chat_sessions")).rejects.toThrow(TOKEN_REFUSED_TEXT);
    expect(sockets).toHaveLength(2);

    bridge.setToken!("tok");
    expect(sockets).toHaveLength(2);
    bridge.setToken!("new-tok");
    expect(sockets).toHaveLength(3);
    sockets[2].accept();
    expect(sockets[2].sent).toEqual([{ token: "new-tok" }, { id: 3, ...TOKEN_CHECK }]);
    sockets[2].answerLast({ ok: true, value: "1.0.0" });
    const answered = bridge.invoke("list_chat_sessions");
    expect(sockets[2].sent.at(-1)).toEqual({ id: 4, cmd: "list_chat_sessions", args: {} });
    sockets[2].push({ id: 4, ok: true, value: [] });
    await expect(answered).resolves.toEqual([]);
    expect(told).toEqual(["lost", "refused", "connected"]);
    // Events may have been missed meanwhile.
    expect(reconnects).toBe(1);
  });

  it("closes the socket of the old token when given a new one, failing what waited on it", async () => {
    const { bridge, sockets } = setup();
    const call = bridge.invoke("slow");
    sockets[0].accept();
    bridge.setToken!("new-tok");
    await expect(call).rejects.toThrow(CONNECTION_LOST_TEXT);
    expect(sockets[0].readyState).toBe(3);
    // Nobody listens: the next call opens the socket, with the new token.
    expect(sockets).toHaveLength(1);
    const next = bridge.invoke("ping");
    sockets[1].accept();
    expect(sockets[1].sent).toEqual([{ token: "new-tok" }, { id: 2, cmd: "ping", args: {} }, { id: 3, ...TOKEN_CHECK }]);
    sockets[1].push({ id: 2, ok: true, value: "pong" });
    await expect(next).resolves.toBe("pong");
    expect(bridge.connectionState!()).toBe("connected");
  });

  // A call no core answered (the core ended or was killed while it waited, or refuses the page's token)
  // is told apart from the core's refusal, whatever its words.
  it("tells the calls that failed for the connection from the core's refusals", async () => {
    const { bridge, sockets, timers } = setup();
    let reconnects = 0;
    bridge.onReconnect!(() => ++reconnects);
    await bridge.listen("chat:progress", () => {});
    const failure = (call: Promise<unknown>) => call.then(() => null, (error: unknown) => error);
    const idOf = (cmd: string) => (sockets.at(-1)!.sent.find((frame) => (frame as { cmd?: string }).cmd === cmd) as { id: number }).id;

    // The core went before the first socket opened: the first one to open is the page back too.
    const early = failure(bridge.invoke("get_app_paths"));
    sockets[0].drop();
    expect(failedForConnection(await early)).toBe(true);
    timers.shift()!.callback();
    sockets[1].accept();
    sockets[1].answerLast({ ok: true, value: "1.0.0" });
    expect(reconnects).toBe(1);

    const refused = failure(bridge.invoke("refused"));
    const unexplained = failure(bridge.invoke("unexplained"));
    const cut = failure(bridge.invoke("cut"));
    sockets[1].push({ id: idOf("refused"), ok: false, error: "The connection to the Ostrel core was closed." });
    sockets[1].push({ id: idOf("unexplained"), ok: false });
    sockets[1].drop();
    expect([await refused, await unexplained, await cut].map(failedForConnection)).toEqual([false, false, true]);

    timers.shift()!.callback();
    sockets[2].accept();
    const beforeRefusal = failure(bridge.invoke("slow"));
    sockets[2].drop(1008);
    expect(failedForConnection(await beforeRefusal)).toBe(true);
    expect(failedForConnection(await failure(bridge.invoke("slow")))).toBe(true);
    expect(failedForConnection(new Error(CONNECTION_LOST_TEXT))).toBe(false);
  });

  it("makes a read again each time the page is back while the connection cuts it, and fails it on a refusal", async () => {
    const { bridge, sockets, timers } = setup();
    await bridge.listen("chat:progress", () => {});
    sockets[0].accept();
    const back = () => {
      timers.shift()!.callback();
      sockets.at(-1)!.accept();
      sockets.at(-1)!.answerLast({ ok: true, value: "1.0.0" });
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    const settled = vi.fn();
    const read = readThroughLoss(bridge.onReconnect!, () => bridge.invoke("get_env_config", { env: "us" }));
    read.then(settled, settled);
    for (const _ of [1, 2]) {
      await settle();
      sockets.at(-1)!.drop();
      await settle();
      back();
      await settle();
      expect((sockets.at(-1)!.sent.at(-1) as { cmd: string }).cmd).toBe("get_env_config");
      expect(settled).not.toHaveBeenCalled();
    }
    sockets.at(-1)!.answerLast({ ok: true, value: { env: "us" } });
    await expect(read).resolves.toEqual({ env: "us" });
    expect(sockets.flatMap((s) => s.sent).filter((frame) => (frame as { cmd?: string }).cmd === "get_env_config")).toHaveLength(3);

    const refused = readThroughLoss(bridge.onReconnect!, () => bridge.invoke("get_env_config", { env: "eu" }));
    await settle();
    sockets.at(-1)!.answerLast({ ok: false, error: "No environment record for region eu" });
    await expect(refused).rejects.toThrow("No environment record for region eu");
  });

  it("logs the core's refusal as an error and a call that failed for the connection as a warning", async () => {
    const { bridge, sockets } = setup();
    const log = { error: vi.fn(), warn: vi.fn() };
    const refused = bridge.invoke("a").catch((error: unknown) => logCallFailure(log, "Failed to a:", error));
    const cut = bridge.invoke("b").catch((error: unknown) => logCallFailure(log, "Failed to b:", error));
    sockets[0].accept();
    sockets[0].push({ id: 1, ok: false, error: "disk full" });
    sockets[0].drop();
    expect([await refused, await cut]).toEqual([true, false]);
    expect(log.error.mock.calls).toEqual([["Failed to a:", new Error("disk full")]]);
    expect(log.warn.mock.calls).toEqual([["Failed to b:", new Error(CONNECTION_LOST_TEXT)]]);
  });

  // The page's own words on a failed call, in the language it speaks when the call fails; the core's
  // own reason as it came.
  const FAILURE_WORDS = {
    en: ["The connection to the Ostrel core was closed.", "The Ostrel core no longer accepts this page's address", "The Ostrel core refused the call without giving a reason.", "The page can only talk to Ostrel with the token in its address"],
    zh: ["与 Ostrel 核心的连接已关闭。", "Ostrel 核心不再接受此页面的地址", "Ostrel 核心拒绝了此调用，但未说明原因。", "页面只有在地址中带有令牌（#token=...）时才能与 Ostrel 通信"],
    ja: ["Ostrel コアとの接続が閉じられました。", "Ostrel コアはこのページのアドレスを受け付けなくなりました", "Ostrel コアは理由を示さずに呼び出しを拒否しました。", "ページはアドレスのトークン（#token=...）があるときだけ Ostrel と通信できます"],
  } as const;
  it.each(Object.entries(FAILURE_WORDS))("says why the page's calls failed in its language (%s)", async (language, [lost, refused, unexplained, noToken]) => {
    const { bridge, sockets } = setup(bridgeFailure);
    setPageLanguage(language as keyof typeof FAILURE_WORDS);
    const first = bridge.invoke("slow");
    const second = bridge.invoke("slow");
    const third = bridge.invoke("slow");
    sockets[0].accept();
    sockets[0].push({ id: 1, ok: false });
    sockets[0].push({ id: 2, ok: false, error: "Unknown command: slow" });
    await expect(first).rejects.toThrow(unexplained);
    await expect(second).rejects.toThrow("Unknown command: slow");
    sockets[0].drop();
    await expect(third).rejects.toThrow(lost);
    const fourth = bridge.invoke("slow");
    sockets[1].drop(1008);
    await expect(fourth).rejects.toThrow(refused);
    await expect(bridge.invoke("slow")).rejects.toThrow(refused);
    // A page opened without its token says how to open it.
    await expect(pageInvoke("slow")).rejects.toThrow(noToken);
  });

  it("words its own failure again in the language that shows it", async () => {
    const { bridge, sockets } = setup(bridgeFailure);
    const call = bridge.invoke("slow");
    sockets[0].accept();
    sockets[0].drop();
    const failure = await call.catch((error: unknown) => error);
    expect(failureTextIn(failure, "ja")).toBe(FAILURE_WORDS.ja[0]);
    expect(failureTextIn(new Error("Unknown command: slow"), "ja")).toBe("Unknown command: slow");
  });

  it.each([
    ["#token=abc", "abc", "main"],
    ["#token=abc&label=document-preview-2", "abc", "document-preview-2"],
    ["#label=main", "", ""],
    ["", "", ""],
    ["#token=%20", "", ""],
  ])("reads the token and window label of %j", (hash, token, label) => {
    expect(bridgeTokenOf({ hash, host: "127.0.0.1:1" })).toBe(token);
    expect(windowLabelOf({ hash, host: "127.0.0.1:1" })).toBe(label);
  });
});
