// The skill flow bound to the current session, and the composer's reset on a
// session change. A flow from the Skills drawer opens a new session; that one
// change keeps the flow's attachment and context instead of clearing them.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import type { UiLanguage } from '../i18n/types';
import type { FlowContext } from './repairChecks';
import { skillFlowAttachment, skillFlowContext, skillFlowPrompt, type SkillFlowRequest } from './skillFlow';

interface StartedFlow {
  fromSessionId: string | null;
  attachment: ChatAttachment | null;
  flowContext: FlowContext | null;
  prompt: string;
}

export interface SkillFlowInput {
  sessionId: string | null;
  setAttachments: (list: ChatAttachment[]) => void;
  setSnippets: (list: ContextSnippet[]) => void;
  newSession: () => Promise<unknown>;
  /** Puts the prompt into the field, not sent. */
  putPrompt: (text: string) => void;
  newId: () => string;
}

export function useSkillFlow({ sessionId, setAttachments, setSnippets, newSession, putPrompt, newId }: SkillFlowInput) {
  const [flowContext, setFlowContext] = useState<FlowContext | null>(null);
  const [repairExpected, setRepairExpected] = useState(false);
  const started = useRef<StartedFlow | null>(null);
  const put = useRef(putPrompt);
  put.current = putPrompt;

  useEffect(() => {
    const flow = started.current;
    if (flow && flow.fromSessionId !== sessionId) {
      started.current = null;
      setAttachments(flow.attachment ? [flow.attachment] : []);
      setSnippets([]);
      setFlowContext(flow.flowContext);
      setRepairExpected(flow.flowContext !== null);
      put.current(flow.prompt);
      return;
    }
    setAttachments([]);
    setSnippets([]);
    setFlowContext(null);
    setRepairExpected(false);
  }, [sessionId, setAttachments, setSnippets]);

  const start = useCallback((request: SkillFlowRequest, lang: UiLanguage) => {
    started.current = {
      fromSessionId: sessionId,
      attachment: skillFlowAttachment(request, newId()),
      flowContext: skillFlowContext(request) as FlowContext | null,
      prompt: skillFlowPrompt(request, lang),
    };
    setAttachments([]);
    setSnippets([]);
    void newSession().catch((failure) => {
      started.current = null;
      console.error('Failed to start skill flow:', failure);
    });
  }, [sessionId, setAttachments, setSnippets, newSession, newId]);

  const spent = useCallback(() => {
    setFlowContext(null);
    setRepairExpected(false);
  }, []);

  return { flowContext, repairExpected, start, spent };
}
