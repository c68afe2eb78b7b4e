import { describe, expect, it } from "vitest";
import type { Invoke } from "../bridge/bridge";
import { createInterfaceTelemetry, eventProperties } from "./telemetry";

function recordingInvoke(answers: Record<string, () => unknown>) {
  const calls: [string, unknown][] = [];
  const invoke: Invoke = async <T,>(command: string, args?: Record<string, unknown>) => {
    calls.push([command, args ?? {}]);
    const answer = answers[command];
    return (answer ? answer() : null) as T;
  };
  return { calls, invoke };
}

describe("interface telemetry", () => {
  it("sends events recorded before the start after asking for the device id, in order", async () => {
    const { calls, invoke } = recordingInvoke({ get_telemetry_device_id: () => "dev-1" });
    const t = createInterfaceTelemetry(invoke);
    await t.trackUiEvent("ui.page_view", { page_name: "skills" });
    await t.trackUiEvent("app.feedback");
    expect(calls).toEqual([]);
    await Promise.all([t.startInterfaceTelemetry(), t.startInterfaceTelemetry()]);
    await t.trackUiEvent("share.copied", { share_type: "html" });
    expect(calls).toEqual([
      ["get_telemetry_device_id", {}],
      ["track_ui_event", { eventName: "ui.page_view", properties: { page_name: "skills" } }],
      ["track_ui_event", { eventName: "app.feedback", properties: {} }],
      ["track_ui_event", { eventName: "share.copied", properties: { share_type: "html" } }],
    ]);
    expect(t.getTelemetryDeviceId()).toBe("dev-1");
  });

  it("goes on quietly when the core refuses", async () => {
    const fail = () => {
      throw new Error("The desktop shell is not available.");
    };
    const { calls, invoke } = recordingInvoke({
      get_telemetry_device_id: fail,
      track_ui_event: fail,
      set_telemetry_user_context: fail,
      clear_telemetry_user_context: fail,
    });
    const t = createInterfaceTelemetry(invoke);
    await t.trackUiEvent("ui.page_view", { page_name: "mcp" });
    await t.startInterfaceTelemetry();
    await expect(t.trackUiEvent("app.feedback", {})).resolves.toBeUndefined();
    await expect(t.setTelemetryUserContext("a1", null, { emitAuthenticatedEvent: true, email: "x@y" })).resolves.toBeUndefined();
    await expect(t.clearTelemetryUserContext()).resolves.toBeUndefined();
    expect(t.getTelemetryDeviceId()).toBe("");
    expect(calls.map(([command]) => command)).toEqual([
      "get_telemetry_device_id",
      "track_ui_event",
      "track_ui_event",
      "set_telemetry_user_context",
      "clear_telemetry_user_context",
    ]);
    expect(calls[3][1]).toEqual({
      accountId: "a1",
      companyId: null,
      emitAuthenticatedEvent: true,
      userName: null,
      email: "x@y",
      mobileNumber: null,
    });
  });

  it("trims texts, drops empty and non-finite values, keeps the named nulls", () => {
    expect(
      eventProperties(
        {
          share_type: " skill ",
          status: "   ",
          skill_name: undefined,
          conflict_count: Number.NaN,
          blocking_conflict_count: 0,
          passcode_required: false,
          expires_days: null,
        },
        ["expires_days"],
      ),
    ).toEqual({ share_type: "skill", blocking_conflict_count: 0, passcode_required: false, expires_days: null });
  });
});
