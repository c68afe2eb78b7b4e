import { describe, expect, it, vi } from "vitest";
import { createAppUpdate, QUIET_CHECK_DELAY_MS, UPDATE_STATE_EVENT } from "./appUpdate";
import { buildUpdateNotice, noticeIsShown, type AppUpdateStateView } from "./updateNotice";

const state = (fields: Partial<AppUpdateStateView>): AppUpdateStateView => ({ enabled: true, phase: "idle", ...fields });

describe("update notice", () => {
  it.each<[Partial<AppUpdateStateView>, string | null, string]>([
    [{ phase: "checking" }, "Tip", "Checking for updates..."],
    [{ phase: "downloading", availableVersion: " 1.2.0 ", downloadSizeBytes: 200, downloadedBytes: 51 }, "Tip", "Downloading update 1.2.0 (26%)..."],
    [{ phase: "downloading", availableVersion: "1.2.0", downloadSizeBytes: 100, downloadedBytes: 150 }, "Tip", "Downloading update 1.2.0 (100%)..."],
    [{ phase: "downloading", availableVersion: "1.2.0", downloadSizeBytes: 0, downloadedBytes: 5 }, "Tip", "Downloading update 1.2.0..."],
    [{ phase: "downloading" }, "Tip", "Downloading update..."],
    [{ phase: "ready", availableVersion: "2.0", notes: "中文", notes_en: "English" }, "🎉 New version 2.0 is ready", "English"],
    [{ phase: "ready", notes: "中文", notes_en: "  " }, "🎉 New version is ready", "中文"],
    [{ phase: "error", error: "  disk full " }, "Tip", "disk full"],
    [{ phase: "error" }, "Tip", "Update failed. Please try again."],
    [{ phase: "idle" }, null, ""],
    [{ phase: "ready", enabled: false }, null, ""],
  ])("%j gives %j", (fields, title, message) => {
    const notice = buildUpdateNotice(state(fields), "en", "us", false);
    if (title === null) expect(notice).toBeNull();
    else expect([notice?.title, notice?.message]).toEqual([title, message]);
  });

  it("puts the Chinese notes first in the cn region and disables apply while applying", () => {
    const notice = buildUpdateNotice(state({ phase: "ready", notes: "中文", notes_en: "English" }), "zh", "cn", true);
    expect(notice?.message).toBe("中文");
    expect(notice?.actions).toMatchObject([{ kind: "apply", disabled: true }]);
    const failed = buildUpdateNotice(state({ phase: "error" }), "en", "us", false);
    expect(failed?.actions.map((a) => [a.kind, a.label])).toEqual([["retry", "Retry update"], ["cancel", "Cancel"]]);
  });

  it("shows only a ready notice in the silent sidebar", () => {
    const ready = buildUpdateNotice(state({ phase: "ready" }), "en", "us", false);
    const error = buildUpdateNotice(state({ phase: "error" }), "en", "us", false);
    expect([noticeIsShown(ready, false, true), noticeIsShown(error, false, true), noticeIsShown(error, false, false)]).toEqual([true, false, true]);
    expect(noticeIsShown(ready, true, true)).toBe(false);
  });
});

describe("app update state", () => {
  function setup(answers: Record<string, () => Promise<unknown>>) {
    vi.useFakeTimers();
    let handler: (payload: AppUpdateStateView) => void = () => {};
    const calls: string[] = [];
    const controller = createAppUpdate({
      invoke: ((command: string) => {
        calls.push(command);
        return answers[command]?.() ?? Promise.reject(new Error(`unexpected ${command}`));
      }) as never,
      listen: (async (event: string, h: (payload: AppUpdateStateView) => void) => {
        expect(event).toBe(UPDATE_STATE_EVENT);
        handler = h;
        return () => {};
      }) as never,
      clock: { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
      onChange: () => {},
    });
    return { controller, calls, emit: (s: AppUpdateStateView) => handler(s) };
  }

  it("starts one quiet check 10 seconds after an idle start, and none once stopped", async () => {
    const { controller, calls } = setup({
      get_update_state: async () => state({ phase: "idle" }),
      start_update_check: async () => state({ phase: "checking" }),
    });
    await controller.start();
    await vi.advanceTimersByTimeAsync(QUIET_CHECK_DELAY_MS - 1);
    expect(calls).toEqual(["get_update_state"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(["get_update_state", "start_update_check"]);
    expect(controller.snapshot().state?.phase).toBe("checking");

    const stop = await controller.start();
    stop();
    await vi.advanceTimersByTimeAsync(QUIET_CHECK_DELAY_MS);
    expect(calls.filter((c) => c === "start_update_check")).toHaveLength(1);
    vi.useRealTimers();
  });

  it("applies, clears applying when the phase leaves ready, and keeps the notice when cancel fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { controller, emit } = setup({
      get_update_state: async () => state({ phase: "ready" }),
      apply_ready_update: async () => state({ phase: "ready" }),
      cancel_failed_update: () => Promise.reject(new Error("busy")),
    });
    await controller.start();
    await controller.apply();
    expect(controller.snapshot().isApplying).toBe(true);
    emit(state({ phase: "error", error: "bad signature" }));
    expect(controller.snapshot().isApplying).toBe(false);
    await controller.cancel();
    expect(controller.snapshot().isHidden).toBe(false);
    expect(errors).toHaveBeenCalledWith("Failed to cancel failed app update:", expect.any(Error));
    controller.hide();
    expect(controller.snapshot().isHidden).toBe(true);
    errors.mockRestore();
    vi.useRealTimers();
  });
});
