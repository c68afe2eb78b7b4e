import { describe, expect, it } from 'vitest';
import { homeDirFromUserDataRoot } from './sessionPaths';

describe('homeDirFromUserDataRoot', () => {
  it.each([
    ['/home/u/Documents/Ostrel', '/home/u'],
    ['/Users/u/Documents/Ostrel/', '/Users/u'],
    ['C:\\Users\\u\\Documents\\Ostrel', 'C:\\Users\\u'],
    ['/home/u/Documents/x/Documents/Ostrel', '/home/u/Documents/x'],
    ['/data/ostrel', null],
    ['', null],
    [undefined, null],
  ])('%s', (root, home) => {
    expect(homeDirFromUserDataRoot(root)).toBe(home);
  });
});
