export { RequestError, isRequestError, type Change, type Refusal, type RequestFailure } from './client';
export * from './agent';
export * from './inventory';
export * from './operations';
export * from './knowledge';
export * from './tasks';
