// The title bar's feedback button, its dialog and the thank-you notice.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { t } from "../i18n/catalogue";
import { trackUiEvent } from "../telemetry/telemetry";
import { canSubmitFeedback, cutFeedback, FEEDBACK_EVENT, FEEDBACK_NOTICE_MS, feedbackProperties } from "./feedback";
import { useModalDialog } from "./dismiss";
import { useDiscardChanges } from "./DiscardChangesPrompt";
import { CloseIcon, FeedbackIcon } from "./icons";
import type { UiLanguage } from "./language";

export interface FeedbackButtonProps {
  uiLanguage: UiLanguage;
  sessionId: string | null;
  track?: (eventName: string, properties: Record<string, unknown>) => Promise<void>;
}

export function FeedbackButton({ uiLanguage, sessionId, track = trackUiEvent }: FeedbackButtonProps) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [noticeShown, setNoticeShown] = useState(false);
  const field = useRef<HTMLTextAreaElement | null>(null);
  const dialog = useRef<HTMLDivElement | null>(null);
  const say = (key: string) => t(key, uiLanguage);

  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);
  useEffect(() => {
    if (!noticeShown) return;
    const timer = setTimeout(() => setNoticeShown(false), FEEDBACK_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [noticeShown]);

  const close = () => {
    if (!sending) setOpen(false);
  };
  const discard = useDiscardChanges(open && text.trim() !== "" && !sending, uiLanguage, () => {
    setText("");
    setOpen(false);
  });
  useModalDialog(dialog, open, close, discard.options);
  const submit = async () => {
    if (!canSubmitFeedback(text, sending)) return;
    setSending(true);
    try {
      await track(FEEDBACK_EVENT, feedbackProperties(text, uiLanguage, sessionId));
      setText("");
      setOpen(false);
      setNoticeShown(true);
    } catch (error) {
      console.error("Failed to send feedback:", error);
    } finally {
      setSending(false);
    }
  };

  return (
    <>
      <button type="button" className="title-bar-icon" title={say("frame.feedback")} aria-label={say("frame.feedback")} onClick={() => setOpen(true)}>
        <FeedbackIcon />
      </button>
      {open &&
        createPortal(
          <div className="dialog-backdrop feedback-backdrop">
            <div ref={dialog} className="dialog feedback-dialog" role="dialog" aria-modal="true" aria-label={say("frame.feedback")}>
              {discard.prompt}
              <div className="dialog-title">
                <h3>{say("frame.feedback")}</h3>
                <button type="button" className="icon-button" aria-label={say("frame.close")} disabled={sending} onClick={close}><CloseIcon size={14} /></button>
              </div>
              <p className="dialog-note">{say("frame.feedback.prompt")}</p>
              <textarea ref={field} required rows={5} className="feedback-field" aria-label={say("frame.feedback")}
                placeholder={say("frame.feedback.placeholder")} value={text} onChange={(e) => setText(cutFeedback(e.target.value))} />
              <div className="dialog-footer">
                <button type="button" disabled={sending} onClick={close}>{say("frame.feedback.cancel")}</button>
                <button type="button" disabled={!canSubmitFeedback(text, sending)} className="primary" onClick={() => void submit()}>
                  {say("frame.feedback.submit")}
                </button>
              </div>
            </div>
          </div>,
          document.body,
        )}
      {noticeShown &&
        createPortal(<div className="feedback-notice" role="status">{say("frame.feedback.thanks")}</div>, document.body)}
    </>
  );
}
