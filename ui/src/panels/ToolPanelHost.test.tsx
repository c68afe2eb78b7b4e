// @vitest-environment jsdom
import { expect, it, vi } from 'vitest';
import { render } from '../chat/components/testRender';
import { until } from '../frame/fakeCore';
import { ToolPanelHost } from './ToolPanelHost';

vi.mock('./SourceReferencePanel', () => {
  throw new Error('chunk unreachable');
});

it('closes the panel and tells the console when its code fails to load', async () => {
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  const onCloseSource = vi.fn();
  const view = render(
    <ToolPanelHost call={null} uiLanguage="en" onClose={() => {}} onCloseSource={onCloseSource}
      source={{ sourceId: 'S1', contextText: 'Body [S1].' }} />,
  );
  expect(view.container.querySelector('.side-panel-backdrop')).not.toBeNull();
  await until(() => onCloseSource.mock.calls.length > 0, 'the panel closed');
  expect(onCloseSource).toHaveBeenCalledTimes(1);
  expect(errors.mock.calls[0][0]).toBe('Failed to load the panel:');
  errors.mockRestore();
  view.unmount();
});
