// The task stores: the open session's plan, questions and what the agent touches right now.
export {
  currentTask,
  healthDiffs,
  openQuestion,
  planSteps,
  reloadTask,
  sessionQuestions,
  startTaskTracker,
  taskLoad,
  touched,
} from './store';
export type { HealthDiff, TouchedEntity } from './events';
