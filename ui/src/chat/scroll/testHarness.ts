import { createScrollController, type ScrollInputs } from './scrollController';

// A scroll controller on a fake page whose animation frames run when the test says so.
export function harness(overrides: Partial<ScrollInputs> = {}) {
  let time = 1000;
  const page = { scrollTop: 0, scrollHeight: 400, clientHeight: 500 };
  let queue: Array<{ id: number; cb: () => void }> = [];
  let nextId = 1;
  const inputs: ScrollInputs = {
    hasConversationContent: true,
    sessionId: 's1',
    lastMessageId: 'm1',
    lastMessageRole: 'assistant',
    isSessionLoading: false,
    isLoading: true,
    messagesLength: 1,
    progressHistoryLength: 0,
    ...overrides,
  };
  const controller = createScrollController(
    {
      viewport: {
        measure: () => ({ ...page }),
        scrollToBottom: () => {
          page.scrollTop = Math.max(0, page.scrollHeight - page.clientHeight);
        },
      },
      frames: {
        request: (cb) => {
          queue.push({ id: nextId, cb });
          return nextId++;
        },
        cancel: (id) => {
          queue = queue.filter((f) => f.id !== id);
        },
      },
      now: () => time,
    },
    { ...inputs },
  );
  const frame = () => {
    const due = queue;
    queue = [];
    due.forEach((f) => f.cb());
  };
  const settle = () => {
    for (let i = 0; i < 200 && queue.length; i += 1) frame();
  };
  return {
    page,
    controller,
    frame,
    settle,
    pending: () => queue.length,
    advance: (ms: number) => {
      time += ms;
    },
    grow: (px: number) => {
      page.scrollHeight += px;
      controller.resized();
    },
    userScrollTo: (top: number) => {
      controller.userIntent();
      page.scrollTop = top;
      controller.scrolled();
    },
    update: (patch: Partial<ScrollInputs>) => {
      Object.assign(inputs, patch);
      controller.update({ ...inputs });
    },
  };
}

export type Harness = ReturnType<typeof harness>;

export const atBottom = (page: { scrollTop: number; scrollHeight: number; clientHeight: number }) =>
  page.scrollTop === page.scrollHeight - page.clientHeight;

