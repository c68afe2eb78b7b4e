import type { Chip } from './argumentChips';

export interface ToolStepSummary {
  headline: string;
  chips: Chip[];
  nextStep: Chip | null;
}
