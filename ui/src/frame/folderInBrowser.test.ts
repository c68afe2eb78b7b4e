import { describe, expect, it } from 'vitest';
import { containingFolder, folderInBrowserText } from './folderInBrowser';

describe('a folder the page offers to show', () => {
  it('is told by its name in a browser, in the page language, and left to the core elsewhere', () => {
    expect(folderInBrowserText('/home/u/Documents/Ostrel/workspaces/s1/', 'en', 'browser')).toBe(
      "'s1' cannot be opened in the browser: it is a folder. Open it on the core's machine.",
    );
    expect(folderInBrowserText('C:\\Users\\u\\outputs', 'zh', 'browser')).toBe('“outputs”无法在浏览器中打开：它是一个文件夹。请在运行核心的机器上打开它。');
    expect(folderInBrowserText('/w/outputs', 'ja', 'browser')).toContain('「outputs」');
    expect(folderInBrowserText('/w/outputs', 'en', 'window')).toBeNull();
    expect(folderInBrowserText('/w/outputs', 'en', 'none')).toBeNull();
  });

  it.each([
    ['/w/s1/outputs/report.md', '/w/s1/outputs'],
    ['C:\\w\\exports\\skills\\pack.zip', 'C:\\w\\exports\\skills'],
    ['/w/s1/site/', '/w/s1'],
  ])('holds %s in %s', (file, folder) => {
    expect(containingFolder(file)).toBe(folder);
  });
});
