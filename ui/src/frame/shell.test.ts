// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { installFakeCore, removeFakeCore } from "./fakeCore";
import { normalizeUiLanguage, pickText } from "./language";
import { desktopOnlyError, normalizePatentPageUrl, openExternalUrl, type UrlOpener } from "./shell";

describe("language", () => {
  it.each([
    ["zh-CN", "zh"],
    ["ZH-tw", "zh"],
    ["zh", "zh"],
    ["ja-JP", "ja"],
    ["JA", "ja"],
    ["en-US", "en"],
    ["fr-FR", "en"],
    ["", "en"],
    [null, "en"],
    [undefined, "en"],
  ])("normalizes %j to %s", (tag, language) => {
    expect(normalizeUiLanguage(tag)).toBe(language);
  });

  it("picks the entry of the language", () => {
    const text = { zh: "新任务", en: "New Task", ja: "新しいタスク" };
    expect(pickText("ja", text)).toBe("新しいタスク");
    expect(pickText(normalizeUiLanguage("de"), text)).toBe("New Task");
  });
});

describe("shell helpers", () => {
  it("names the feature in the desktop-only error", () => {
    expect(desktopOnlyError("Automations").message).toBe("Automations is only available in the desktop app.");
  });

  const host = "patents.example";
  it.each([
    ["https://patents.example/#/fullText'figures?patentId=%20CN1%2F2%20", "https://patents.example/#/fullText?patentId=CN1%2F2"],
    ["https://PATENTS.example/x#/fullText'figures/?patentid=US9", "https://patents.example/x#/fullText?patentId=US9"],
    ["https://patents.example/#/fullText'figures/?lang=en", "https://patents.example/#/fullText?lang=en"],
    ["https://patents.example/#/fullText'figures?lang=en", "https://patents.example/#/fullText?lang=en"],
    ["https://patents.example/#/FULLTEXT'FIGURES", "https://patents.example/#/fullText"],
    ["https://patents.example/#/fullText'figuresX", "https://patents.example/#/fullText'figuresX"],
    ["https://other.example/#/fullText'figures?patentId=1", "https://other.example/#/fullText'figures?patentId=1"],
    ["  not a url  ", "not a url"],
  ])("normalizes the patent page address %j", (url, expected) => {
    expect(normalizePatentPageUrl(url, host)).toBe(expected);
  });

  function opener(inShell: boolean, systemFails: boolean) {
    const calls: string[] = [];
    const value: UrlOpener = {
      inShell: () => inShell,
      openWithSystem: async (url) => {
        calls.push(`system ${url}`);
        if (systemFails) throw new Error("no opener");
      },
      openTab: (url, target, features) => calls.push(`tab ${url} ${target} ${features}`),
    };
    return { calls, value };
  }

  it.each([
    [true, false, ["system https://a.example/"]],
    [true, true, ["system https://a.example/", "tab https://a.example/ _blank noopener,noreferrer"]],
    [false, false, ["tab https://a.example/ _blank noopener,noreferrer"]],
  ])("opens addresses in the shell=%s (system fails=%s)", async (inShell, fails, expected) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { calls, value } = opener(inShell, fails);
    await openExternalUrl(" https://a.example/ ", value);
    expect(calls).toEqual(expected);
    if (fails) expect(errors).toHaveBeenCalledWith("Failed to open URL in external browser:", expect.any(Error));
    errors.mockRestore();
  });

  it("does nothing for an empty address", async () => {
    const { calls, value } = opener(true, false);
    await openExternalUrl("   ", value);
    expect(calls).toEqual([]);
  });
});

describe("a web link the page opens", () => {
  const WINDOW_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
  const BROWSER_AGENT = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0 Safari/537.36";

  // A browser page holds the main window's token as the window does; only the window may ask the core's opener.
  it.each([
    ["the desktop window", WINDOW_AGENT, [{ path: "https://a.example/x" }], []],
    ["a browser", BROWSER_AGENT, [], [["https://a.example/x", "_blank", "noopener,noreferrer"]]],
  ])("goes, in %s, where the user sees it", async (_place, agent, openerCalls, tabs) => {
    const core = installFakeCore({ "plugin:shell|open": () => null });
    const userAgent = vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    try {
      await openExternalUrl("https://a.example/x");
      expect(core.callsOf("plugin:shell|open").map((call) => call.args)).toEqual(openerCalls);
      expect(open.mock.calls).toEqual(tabs);
    } finally {
      open.mockRestore();
      userAgent.mockRestore();
      removeFakeCore(core);
    }
  });
});
