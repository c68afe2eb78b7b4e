import type { TextEntries } from '../types';

export const cardTexts: TextEntries = {};
