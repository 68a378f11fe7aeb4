export {
  REQUEST_DEADLINE_MS,
  RequestError,
  isRequestError,
  type Operation,
  type RequestFailure,
} from './client';
export * from '../outcome';
export * from './agent';
export * from './inventory';
export * from './operations';
export * from './knowledge';
export * from './tasks';
