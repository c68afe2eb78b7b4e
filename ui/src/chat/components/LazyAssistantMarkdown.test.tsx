// @vitest-environment jsdom
import { act } from 'react';
import { expect, it, vi } from 'vitest';
import { LazyAssistantMarkdown } from './LazyAssistantMarkdown';
import { render } from './testRender';

// The renderer loads on first use; until then the answer shows as its text, never as nothing.
it('shows the answer as text until the renderer has loaded, then renders it', async () => {
  const view = render(
    <LazyAssistantMarkdown content={'Some **bold** words'} variant="message" uiLanguage="en" sourceReferenceContext="" />,
  );
  const pending = view.container.querySelector('.assistant-markdown-pending');
  expect(pending?.textContent).toBe('Some **bold** words');
  // The first import of the renderer is slow on a busy machine.
  await vi.waitFor(
    async () => {
      await act(async () => {});
      expect(view.container.querySelector('strong')?.textContent).toBe('bold');
    },
    { timeout: 20_000, interval: 20 },
  );
  expect(view.container.querySelector('.assistant-markdown-pending')).toBeNull();
  expect(view.container.textContent).toBe('Some bold words');
  view.unmount();
});
