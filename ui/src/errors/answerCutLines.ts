// The lines that say why an answer stopped before its end, as the core and the page store them
// after "Error: ": in English, as earlier versions stored them too, so that later turns send the
// model one text. The page words each in its own language where it shows it, live, after a reload
// and in a stored chat, whatever language the page spoke when it was stored.

/** The core lost the request (it restarted under the page, or a crash or a kill cut the answer). */
export const CORE_STOPPED_LINE = 'The core stopped running this request before the answer was complete.';
/** A silent answer the core no longer lists. */
export const ANSWER_STREAM_ENDED_LINE = 'The answer stream ended before the answer was complete.';
/** A skill step's stream ended before its step did (the reason of the skill items it leaves unfinished too). */
export const SKILL_STREAM_ENDED_LINE = 'Skill authoring stream ended before it reached a terminal state.';
/** The model's server closed the connection mid-answer (the core's words after "MODEL_PROVIDER_ERROR:"). */
const CLOSED_MID_ANSWER_LINE = 'The model service closed the connection mid-answer, before the answer was complete.';

const LINE_KEYS: ReadonlyMap<string, string> = new Map([
  [CORE_STOPPED_LINE, 'failure.core_stopped'],
  [ANSWER_STREAM_ENDED_LINE, 'failure.answer_stream_ended'],
  [CLOSED_MID_ANSWER_LINE, 'failure.closed_mid_answer'],
  [SKILL_STREAM_ENDED_LINE, 'failure.skill_stream_ended'],
]);

/** The catalogue key of a line that says why an answer stopped short, or null for any other text. */
export function answerCutLineKey(line: string): string | null {
  return LINE_KEYS.get(line.trim()) ?? null;
}
