// The update notice at the sidebar's foot, built from the core's update state.
import { wordedCoreLine } from "../errors/coreLines";
import type { UiLanguage } from "../frame/language";
import { t } from "../i18n/catalogue";
import type * as core from "../generated/records";
import type { AuthEnv } from "../settings/region";

/**
 * The core's update state as sent with "app:update-state" and answered by the
 * update commands; the notice reads every field but the first two as possibly absent.
 */
export type AppUpdateStateView = Pick<core.AppUpdateStateView, "enabled" | "phase"> & Partial<core.AppUpdateStateView>;

export type UpdateActionKind = "apply" | "retry" | "cancel";

export interface UpdateNoticeAction {
  kind: UpdateActionKind;
  color: "primary" | "error" | "inherit";
  label: string;
  disabled: boolean;
  variant: "contained" | "text";
}

export interface UpdateNotice {
  tone: "muted" | "ready" | "error";
  title: string;
  message: string;
  actions: UpdateNoticeAction[];
}

function percentOf(state: AppUpdateStateView): string | null {
  const size = state.downloadSizeBytes;
  if (typeof size !== "number" || !Number.isFinite(size) || size <= 0) return null;
  const done = typeof state.downloadedBytes === "number" ? state.downloadedBytes : 0;
  const percent = Math.min(100, Math.max(0, Math.round((done / size) * 100)));
  return `${percent}%`;
}

function releaseNotes(state: AppUpdateStateView, authEnv: AuthEnv): string {
  const chinese = (state.notes ?? "").trim();
  const english = (state.notes_en ?? "").trim();
  const order = authEnv === "cn" ? [chinese, english] : [english, chinese];
  return order.find((text) => text !== "") ?? "";
}

export function buildUpdateNotice(
  state: AppUpdateStateView | null,
  lang: UiLanguage,
  authEnv: AuthEnv,
  isApplying: boolean,
): UpdateNotice | null {
  if (!state || !state.enabled || state.phase === "idle") return null;
  const version = (state.availableVersion ?? "").trim();
  const tip = t("update.tip", lang);
  switch (state.phase) {
    case "checking":
      return { tone: "muted", title: tip, message: t("update.checking", lang), actions: [] };
    case "downloading": {
      const percent = percentOf(state);
      let message = t("update.downloading", lang);
      if (version) message += ` ${version}`;
      message += percent ? ` (${percent})...` : "...";
      return { tone: "muted", title: tip, message, actions: [] };
    }
    case "ready": {
      const head = t("update.readyTitle", lang);
      const tail = t("update.readyTitleEnd", lang);
      return {
        tone: "ready",
        title: version ? `${head} ${version} ${tail}` : `${head} ${tail}`,
        message: releaseNotes(state, authEnv),
        actions: [
          { kind: "apply", color: "primary", label: t("update.apply", lang), disabled: isApplying, variant: "contained" },
        ],
      };
    }
    case "error":
      return {
        tone: "error",
        title: tip,
        message: wordedCoreLine((state.error ?? "").trim(), lang) || t("update.failed", lang),
        actions: [
          { kind: "retry", color: "error", label: t("update.retry", lang), disabled: false, variant: "contained" },
          { kind: "cancel", color: "inherit", label: t("update.cancel", lang), disabled: false, variant: "text" },
        ],
      };
    default:
      return null;
  }
}

/** Whether the notice shows: in the sidebar (silent) only a ready update does. */
export function noticeIsShown(notice: UpdateNotice | null, isHidden: boolean, isSilent: boolean): boolean {
  if (!notice || isHidden) return false;
  return !(isSilent && notice.tone !== "ready");
}
