import { useCoreLineTexts } from "../errors/coreLines";
import { CloseIcon } from "../frame/icons";
import type { UiLanguage } from "../frame/language";
import { t } from "../i18n/catalogue";
import type { AuthEnv } from "../settings/region";
import { buildUpdateNotice, noticeIsShown, type AppUpdateStateView, type UpdateActionKind } from "./updateNotice";

interface Props {
  uiLanguage: UiLanguage;
  authEnv: AuthEnv;
  appUpdateState: AppUpdateStateView | null;
  isHidden: boolean;
  isSilent: boolean;
  isApplyingAppUpdate: boolean;
  onApplyAppUpdate: () => void;
  onRetryAppUpdate: () => void;
  onCancelAppUpdate: () => void;
  onHideAppUpdate: () => void;
}

export function AppUpdateNotice(props: Props) {
  // A failure is the core's line, worded once the table has come.
  useCoreLineTexts(props.appUpdateState?.phase === "error");
  const notice = buildUpdateNotice(props.appUpdateState, props.uiLanguage, props.authEnv, props.isApplyingAppUpdate);
  if (!notice || !noticeIsShown(notice, props.isHidden, props.isSilent)) return null;
  const handlers: Record<UpdateActionKind, () => void> = {
    apply: props.onApplyAppUpdate,
    retry: props.onRetryAppUpdate,
    cancel: props.onCancelAppUpdate,
  };
  return (
    <div className={`update-notice update-notice-${notice.tone}`}>
      <div className="update-notice-title">
        <strong>{notice.title}</strong>
        <button className="icon-button" aria-label={t("update.hide", props.uiLanguage)} onClick={props.onHideAppUpdate}><CloseIcon size={12} /></button>
      </div>
      {notice.message ? <p className="update-notice-message">{notice.message}</p> : null}
      {notice.actions.map((action) => (
        <button key={action.kind} className={`update-action ${action.variant} ${action.color}`} disabled={action.disabled}
          onClick={handlers[action.kind]}>
          {action.label}
        </button>
      ))}
    </div>
  );
}
