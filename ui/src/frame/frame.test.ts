// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { classifyDeepLink, createDeepLinkIntake, DEEP_LINK_EVENT, type DeepLink } from "./deepLinks";
import { initialSidebarWidth, persistSidebarWidth, resizedSidebarWidth, SIDEBAR_WIDTH_KEY } from "./sidebarWidth";
import { applyResolvedTheme, readThemeMode, resolveTheme, THEME_STORAGE_KEY, type KeyValueStorage } from "./theme";
import { createTitleBarPresses } from "./titleBarPress";
import { trackViewportHeight, viewportHeightValue } from "./viewportHeight";
import { afterFirstPaint } from "./firstPaint";

function memoryStorage(values: Record<string, string> = {}): KeyValueStorage & { values: Record<string, string> } {
  return {
    values,
    getItem: (key) => values[key] ?? null,
    setItem: (key, value) => {
      values[key] = value;
    },
  };
}

const brokenStorage: KeyValueStorage = {
  getItem: () => {
    throw new Error("denied");
  },
  setItem: () => {
    throw new Error("denied");
  },
};

describe("colour mode", () => {
  it.each([
    ["dark", "dark"],
    ["light", "light"],
    ["system", "system"],
    ["blue", "system"],
    [undefined, "system"],
  ])("reads the stored mode %j as %s", (stored, mode) => {
    expect(readThemeMode(memoryStorage(stored ? { [THEME_STORAGE_KEY]: stored } : {}))).toBe(mode);
  });

  it("falls back to system when storage cannot be read", () => {
    expect(readThemeMode(brokenStorage)).toBe("system");
  });

  it("resolves system by the preference and marks the root", () => {
    expect(resolveTheme("system", true)).toBe("dark");
    expect(resolveTheme("system", false)).toBe("light");
    expect(resolveTheme("light", true)).toBe("light");
    const root = document.createElement("html");
    applyResolvedTheme(root, "dark");
    expect([root.classList.contains("dark"), root.getAttribute("data-theme")]).toEqual([true, "dark"]);
    applyResolvedTheme(root, "light");
    expect([root.classList.contains("dark"), root.getAttribute("data-theme")]).toEqual([false, "light"]);
  });
});

describe("sidebar width", () => {
  it.each([
    ["600", false, 520],
    ["100", false, 280],
    ["333.6", true, 334],
    ["abc", false, 300],
    ["abc", true, 320],
    [null, true, 320],
    ["", false, 300],
  ])("starts from the stored %j (wide window %s) at %d", async (stored, wide, width) => {
    const storage = memoryStorage(stored === null ? {} : { [SIDEBAR_WIDTH_KEY]: stored });
    expect(await initialSidebarWidth(storage, async () => wide)).toBe(width);
  });

  it("keeps 300 when the window state cannot be read, or outside the shell", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await initialSidebarWidth(memoryStorage(), () => Promise.reject(new Error("no window")))).toBe(300);
    expect(errors).toHaveBeenCalledWith("Failed to resolve default sidebar width from window state:", expect.any(Error));
    expect(await initialSidebarWidth(brokenStorage)).toBe(300);
    errors.mockRestore();
  });

  it("clamps drags and stores each width", () => {
    const storage = memoryStorage();
    expect(resizedSidebarWidth(300, 10, 1010)).toBe(520);
    expect(resizedSidebarWidth(300, 1010, 10)).toBe(280);
    expect(resizedSidebarWidth(300, 10, 50)).toBe(340);
    persistSidebarWidth(storage, 1000);
    expect(storage.values[SIDEBAR_WIDTH_KEY]).toBe("520");
    persistSidebarWidth(storage, NaN);
    expect(storage.values[SIDEBAR_WIDTH_KEY]).toBe("300");
  });
});

describe("title bar presses", () => {
  it.each([
    [[0, 250], ["drag", "toggle_maximize"]],
    [[0, 350], ["drag", "drag"]],
    [[0, 100, 200], ["drag", "toggle_maximize", "drag"]],
  ])("presses at %j act as %j", (times, actions) => {
    const presses = createTitleBarPresses();
    expect(times.map((time) => presses.press(time))).toEqual(actions);
  });
});

describe("deep links", () => {
  const link = (query: string) => `ostrel-desktop://skill/install?${query}`;
  it.each<[string, Partial<DeepLink>]>([
    [link("share_code=ab_12"), { kind: "skill_install", shareCode: "ab_12" }],
    [link("id=x&share_code=y"), { kind: "skill_install", shareCode: "x" }],
    [link("id=a%20b&share_code=ok"), { kind: "skill_install", shareCode: "ok" }],
    [link("id=a%20b"), { kind: "unknown", reason: "INVALID_SKILL_INSTALL" }],
    [link(`id=${"a".repeat(129)}`), { kind: "unknown", reason: "INVALID_SKILL_INSTALL" }],
    ["ostrel-desktop://auth/complete/", { kind: "auth_complete" }],
    ["ostrel-desktop:///auth/complete?code=1", { kind: "auth_complete" }],
    ["ostrel-desktop://other/path", { kind: "unknown", reason: "UNSUPPORTED_PATH" }],
    ["https://skill/install?id=x", { kind: "unknown", reason: "UNSUPPORTED_SCHEME" }],
    ["not a url", { kind: "unknown", reason: "INVALID_URL" }],
    ["  ", { kind: "unknown", reason: "EMPTY_URL" }],
  ])("classifies %s", (url, expected) => {
    expect(classifyDeepLink(url)).toMatchObject(expected);
  });

  function intakeWith(queue: Promise<unknown>) {
    let handler: (payload: unknown) => void = () => {};
    const calls: string[] = [];
    const intake = createDeepLinkIntake({
      invoke: (async (command: string) => {
        calls.push(command);
        if (command === "take_pending_deep_link_urls") return queue;
        return null;
      }) as never,
      listen: (async (event: string, h: (payload: unknown) => void) => {
        expect(event).toBe(DEEP_LINK_EVENT);
        handler = h;
        return () => {};
      }) as never,
      hasShellWindow: () => true,
    });
    return { intake, calls, send: (payload: unknown) => handler(payload) };
  }

  it("hands on a link that arrives live while the queue drains once", async () => {
    let release: (urls: string[]) => void = () => {};
    const { intake, calls, send } = intakeWith(new Promise((resolve) => (release = resolve)));
    const received: string[][] = [];
    intake.subscribe((links) => received.push(links.map((l) => l.url)));
    const started = intake.start();
    await Promise.resolve();
    await Promise.resolve();
    send([link("id=a"), link("id=b")]);
    release([link("id=a")]);
    await started;
    send([link("id=c")]);
    expect(received).toEqual([[link("id=a")], [link("id=b")], [link("id=c")]]);
    expect(calls.filter((c) => c.startsWith("plugin:window|"))).toEqual(
      Array(3).fill(["plugin:window|show", "plugin:window|set_focus"]).flat(),
    );
  });

  it("keeps links for the first subscriber and drops blank ones", async () => {
    const { intake, calls } = intakeWith(Promise.resolve(["", link("id=q"), "ostrel-desktop://auth/complete"]));
    await intake.start();
    const received: DeepLink[][] = [];
    intake.subscribe((links) => received.push(links));
    expect(received).toHaveLength(1);
    expect(received[0].map((l) => l.kind)).toEqual(["skill_install", "auth_complete"]);
    expect(calls).toContain("plugin:window|show");
  });

  it("passes the live links on when the queue cannot be read", async () => {
    const { intake, send } = intakeWith(Promise.reject(new Error("gone")));
    const received: string[] = [];
    intake.subscribe((links) => received.push(...links.map((l) => l.url)));
    const started = intake.start();
    await Promise.resolve();
    await Promise.resolve();
    send([link("id=z")]);
    await started;
    expect(received).toEqual([link("id=z")]);
  });
});

describe("viewport height", () => {
  it.each<[number, number | undefined, string | null]>([
    [812.4, 700, "812px"],
    [0, 699.6, "700px"],
    [Number.NaN, 640, "640px"],
    [0, undefined, null],
    [-1, 0, null],
  ])("inner height %j and visual height %j give %j", (inner, visual, value) => {
    expect(viewportHeightValue(inner, visual)).toBe(value);
  });

  function fakePage(innerHeight: number) {
    const target = () => {
      const listeners = new Map<string, Set<() => void>>();
      return {
        addEventListener: (type: string, run: () => void) => listeners.set(type, (listeners.get(type) ?? new Set()).add(run)),
        removeEventListener: (type: string, run: () => void) => void listeners.get(type)?.delete(run),
        fire: (type: string) => listeners.get(type)?.forEach((run) => run()),
        count: () => [...listeners.values()].reduce((n, set) => n + set.size, 0),
      };
    };
    const frames: (() => void)[] = [];
    const visualViewport = { ...target(), height: 500 };
    const win = {
      ...target(),
      innerHeight,
      visualViewport,
      requestAnimationFrame: (run: () => void) => frames.push(run),
      cancelAnimationFrame: (handle: number) => void (frames[handle - 1] = () => {}),
    };
    const doc = { ...target(), visibilityState: "visible" };
    const set: string[] = [];
    const root = { style: { setProperty: (name: string, value: string) => void set.push(`${name}=${value}`) } };
    return { page: { window: win, document: doc, root }, win, doc, visualViewport, frames, set };
  }

  it("sets the height at once, on the next two frames and on each event that can change it", () => {
    const fake = fakePage(800);
    const stop = trackViewportHeight(fake.page);
    expect(fake.set).toEqual(["--app-viewport-height=800px"]);
    fake.win.innerHeight = 810;
    fake.frames.shift()!();
    fake.win.innerHeight = 820;
    fake.frames.shift()!();
    expect(fake.frames).toHaveLength(0);
    expect(fake.set.slice(1)).toEqual(["--app-viewport-height=810px", "--app-viewport-height=820px"]);

    fake.set.length = 0;
    fake.win.innerHeight = 600;
    fake.win.fire("resize");
    fake.win.fire("focus");
    fake.visualViewport.fire("resize");
    fake.doc.visibilityState = "hidden";
    fake.doc.fire("visibilitychange");
    fake.doc.visibilityState = "visible";
    fake.doc.fire("visibilitychange");
    expect(fake.set).toEqual(Array(4).fill("--app-viewport-height=600px"));

    // A zero reading with no visual viewport leaves the start value alone.
    fake.set.length = 0;
    fake.win.innerHeight = 0;
    fake.visualViewport.height = 0;
    fake.win.fire("resize");
    expect(fake.set).toEqual([]);

    stop();
    expect([fake.win.count(), fake.doc.count(), fake.visualViewport.count()]).toEqual([0, 0, 0]);
  });
});

describe("work after the first paint", () => {
  function paintEnv(options: { supported: boolean; painted: boolean }) {
    const timers: Array<{ run: () => void; ms: number }> = [];
    const observers: Array<() => void> = [];
    const env = {
      performance: { getEntriesByType: () => (options.painted ? [{}] : []) },
      PerformanceObserver: Object.assign(
        class {
          constructor(callback: () => void) {
            observers.push(callback);
          }
          observe() {}
          disconnect() {}
        },
        { supportedEntryTypes: options.supported ? ["paint"] : [] },
      ),
      setTimeout: (run: () => void, ms: number) => timers.push({ run, ms }),
    };
    return { env, timers, observers };
  }

  it("waits for the reported paint, runs at once after one, and waits a little where none is reported", () => {
    const waiting = paintEnv({ supported: true, painted: false });
    const run = vi.fn();
    afterFirstPaint(run, waiting.env);
    expect(waiting.timers).toHaveLength(0);
    waiting.observers[0]();
    waiting.observers[0]();
    expect(waiting.timers.map((t) => t.ms)).toEqual([0]);

    const painted = paintEnv({ supported: true, painted: true });
    afterFirstPaint(run, painted.env);
    expect(painted.timers.map((t) => t.ms)).toEqual([0]);

    const unreported = paintEnv({ supported: false, painted: false });
    afterFirstPaint(run, unreported.env);
    expect(unreported.timers.map((t) => t.ms)).toEqual([500]);
    for (const t of [...waiting.timers, ...painted.timers, ...unreported.timers]) t.run();
    expect(run).toHaveBeenCalledTimes(3);
  });
});
